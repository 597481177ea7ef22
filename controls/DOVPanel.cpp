#include "controls/DOVPanel.h"

namespace vor {

TSPCPanel::TSPCPanel(TComponent* AOwner) : TCustomPanel(AOwner) {
    SetHeight(140);
    SetWidth(140);
    SetDoubleBuffered(true);
}

void TSPCPanel::SetColor(TColor Value) {
    SetLook(FColor, Value);
}

void TSPCPanel::SetBorderColor(TColor Value) {
    SetLook(FBorderColor, Value);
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
