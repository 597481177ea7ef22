/*
 * Implements TLabel. With AutoSize it resizes itself to its caption whenever the caption or font
 * changes, and it paints the caption aligned within its width.
 */
#include "platform/ui/StdCtrls.h"

namespace vor {

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetParentColor(true);
    AdjustSize();
}

void TLabel::SetAutoSize(bool v) {
    if (v == FAutoSize) return;
    FAutoSize = v;
    AdjustSize();
}

void TLabel::SetAlignment(TAlignment a) {
    SetLook(FAlignment, a);
}

void TLabel::AdjustSize() {
    if (!FAutoSize) return;
    TCanvas& canvas = Canvas();
    canvas.Font.Assign(Font());
    // The caption is measured with the label's font; Left and Top stay unchanged.
    SetBounds(Left(), Top(), canvas.TextWidth(Caption()), canvas.TextHeight(Caption()));
}

void TLabel::CMTextChanged(TMessage& m) {
    TGraphicControl::CMTextChanged(m);
    AdjustSize();
}

void TLabel::CMFontChanged(TMessage& m) {
    TGraphicControl::CMFontChanged(m);
    AdjustSize();
}

void TLabel::Paint() {
    TCanvas& canvas = Canvas();
    canvas.Font.Assign(Font());
    if (!Enabled()) canvas.Font.SetColor(clGrayText);
    canvas.Brush.Style = TBrushStyle::bsClear;
    int x = 0;
    if (FAlignment != TAlignment::taLeftJustify) {
        // Example: Width 100 and a text 40 wide leave free = 60, so x = 30 when centred or 60 when
        // right-justified.
        const int free = Width() - canvas.TextWidth(Caption());
        x = FAlignment == TAlignment::taCenter ? free / 2 : free;
    }
    canvas.TextOut(x, 0, Caption());
}

} // namespace vor
