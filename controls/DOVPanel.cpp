#include "controls/DOVPanel.h"

namespace vor {

TSPCPanel::TSPCPanel(TComponent* AOwner) : TCustomPanel(AOwner) {
    SetHeight(140);
    SetWidth(140);
    SetDoubleBuffered(true);
}

void TSPCPanel::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Invalidate();
}

void TSPCPanel::SetBorderColor(TColor Value) {
    if (Value == FBorderColor) return;
    FBorderColor = Value;
    Invalidate();
}

void TSPCPanel::Paint() {
    TCanvas& C = Canvas();
    const TRect R = ClientRect();
    C.Brush.SetColor(FColor);
    // Pen set in full every time: whatever OnPaint left behind must not reach the frame.
    C.Pen.Color = FBorderColor;
    C.Pen.Width = 1;
    C.Pen.Style = TPenStyle::psSolid;
    C.Rectangle(R);
    if (FOnPaint) FOnPaint(this, &C);
}

} // namespace vor
