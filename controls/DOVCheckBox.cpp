#include "controls/DOVCheckBox.h"

namespace vor {

TSPCCheckBox::TSPCCheckBox(TComponent* AOwner) : TCustomControl(AOwner) {
    SetWidth(130);
    SetHeight(17);
    SetDoubleBuffered(true);
    SetTabStop(true);
    Canvas().Font.Assign(Font());
}

void TSPCCheckBox::SetColor(TColor Value) {
    SetLook(FColor, Value);
}

void TSPCCheckBox::SetCheckBoxColor(TColor Value) {
    SetLook(FCheckBoxColor, Value);
}

void TSPCCheckBox::SetCheckMarkerColor(TColor Value) {
    SetLook(FCheckMarkerColor, Value);
}

void TSPCCheckBox::SetCheckBorderColor(TColor Value) {
    SetLook(FCheckBorderColor, Value);
}

// No event: the owners restore the switch from code and act themselves.
void TSPCCheckBox::SetChecked(bool Value) {
    SetLook(FChecked, Value);
}

void TSPCCheckBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // The focus first, so that an edit losing it finishes its edit before OnMouseDown/OnClick.
    if (CanFocus()) SetFocus();
    SetChecked(!FChecked);
    TCustomControl::MouseDown(Button, Shift, X, Y);
    Invalidate();
}

void TSPCCheckBox::WMSetFocus(TMessage& Message) {
    TCustomControl::WMSetFocus(Message);
    IsFocused = true;
    Invalidate();
}

void TSPCCheckBox::WMKillFocus(TMessage& Message) {
    TCustomControl::WMKillFocus(Message);
    IsFocused = false;
    Invalidate();
}

void TSPCCheckBox::CMFontChanged(TMessage&) {
    Canvas().Font.Assign(Font());
    Invalidate();
}

void TSPCCheckBox::CMTextChanged(TMessage&) {
    Invalidate();
}

void TSPCCheckBox::CMEnabledChanged(TMessage& Message) {
    TCustomControl::CMEnabledChanged(Message);
    Invalidate();
}

void TSPCCheckBox::Paint() {
    TCanvas& C = Canvas();
    const bool enabled = Enabled();
    C.Pen.Width = 1;
    C.Pen.Style = TPenStyle::psSolid;
    C.Brush.SetColor(FColor);
    C.FillRect({0, 0, Width(), Height()});

    C.Pen.Color = enabled ? FCheckBorderColor : FlatDisabled;
    C.Brush.SetColor(FCheckBoxColor);
    C.Rectangle(2, 2, 15, 15);
    C.SetPixel(2, 2, FColor);
    C.SetPixel(14, 2, FColor);
    C.SetPixel(14, 14, FColor);
    C.SetPixel(2, 14, FColor);

    if (FChecked) {
        const TCanvasState keep(C);
        C.Pen.Color = enabled ? FCheckMarkerColor : FlatDisabled;
        C.Pen.Width = 2;
        C.MoveTo(5, 5);
        C.LineTo(11, 11);
        C.MoveTo(11, 5);
        C.LineTo(5, 11);
    }

    // The colour goes into the control's own font; CM_FONTCHANGED hands it to the canvas.
    // An equal colour changes nothing, so this does not loop through repaints.
    Font().SetColor(enabled ? clBtnText : FlatDisabled);
    C.Font.SetColor(Font().Color()); // in case the font change was already in force
    C.Brush.SetColor(FColor);
    if (!Caption().empty()) C.TextOut(19, 1, Caption());
}

} // namespace vor
