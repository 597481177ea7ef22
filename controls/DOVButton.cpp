/*
 * Draws a flat push button and keeps its look in step with pointer, press and focus state. Layout
 * gathers the client size, the caption's extent in the canvas font and the picture size into a
 * TButtonLayout. ButtonPicturePos and ButtonCaptionPos turn that layout into top-left corners.
 * Paint draws the frame, then the picture, then the caption at those corners. The mouse, focus and
 * message handlers only set IsDown, IsFocused or FFlatBorderColor and invalidate; Paint reads that
 * state on the next repaint.
 */
#include "controls/DOVButton.h"

#include <algorithm>

namespace vor {

// Picture and caption form one block, picture first, CaptionMargin between them.
TPoint ButtonPicturePos(const TButtonLayout& L, int d) {
    // c is the room the caption takes to the picture's right. It is zero without a caption, so a
    // lone picture aligns by itself.
    const int c = L.HasCaption ? L.CaptionWidth + L.Margin : 0;
    int x = 0;
    switch (L.Alignment) {
    case TAlignment::taLeftJustify:
        x = L.Margin + d;
        break;
    case TAlignment::taRightJustify:
        // Example: Width 100, Margin 3, caption 40 and picture 16 give c 43 and x 38. The caption
        // then starts at 57, which is 38 + 16 + 3.
        x = L.Width - L.Margin - c - L.PictureWidth + d;
        break;
    case TAlignment::taCenter:
        // Example: (100 - 59) / 2 gives x 20. The caption then lands at 20 + 16 + 3 = 39, so both
        // positions centre the same block.
        x = (L.Width - (c + L.PictureWidth)) / 2 + d;
        break;
    }
    // d moves y as well, so a pressed button shifts its contents diagonally.
    return {x, (L.Height - L.PictureHeight) / 2 + d};
}

TPoint ButtonCaptionPos(const TButtonLayout& L, int d) {
    const int p = L.HasPicture ? L.PictureWidth + L.Margin : 0;
    int x = 0;
    switch (L.Alignment) {
    case TAlignment::taLeftJustify:
        x = L.Margin + p + d;
        break;
    case TAlignment::taRightJustify:
        x = L.Width - L.Margin - L.CaptionWidth + d;
        break;
    case TAlignment::taCenter:
        // Adding p after halving puts the caption right of the picture within the same centred
        // block that ButtonPicturePos computes.
        x = (L.Width - (p + L.CaptionWidth)) / 2 + p + d;
        break;
    }
    return {x, (L.Height - L.CaptionHeight) / 2 + d};
}

TSPCButton::TSPCButton(TComponent* AOwner) : TCustomControl(AOwner) {
    SetWidth(100);
    SetHeight(23);
    SetDoubleBuffered(true);
    SetTabStop(true);
    Canvas().Font.Assign(Font());
}

TSPCButton::~TSPCButton() = default;

void TSPCButton::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    // In flat style the hidden frame is drawn in the face colour, so it must follow a new face
    // colour.
    if (FFlatStyle) FFlatBorderColor = Value;
    Invalidate();
}

void TSPCButton::SetBorderColor(TColor Value) {
    SetLook(FBorderColor, Value);
}

void TSPCButton::SetCaptionAlignment(TAlignment Value) {
    SetLook(FCaptionAlignment, Value);
}

void TSPCButton::SetCaptionMargin(int Value) {
    // The std::max keeps clamp's upper bound at or above its lower bound even when Width is
    // negative.
    FCaptionMargin = std::clamp(Value, 0, std::max(0, Width()));
    Invalidate();
}

void TSPCButton::SetFlatStyle(bool Value) {
    if (Value == FFlatStyle) return;
    FFlatStyle = Value;
    if (Value) FFlatBorderColor = FColor; // the frame hides until the pointer comes over
    Invalidate();
}

void TSPCButton::SetPicture(const TPicture* Value) {
    if (Value == nullptr || !Value->HasGraphic()) return;
    FPicture->Assign(*Value);
    Invalidate();
}

void TSPCButton::SetShowPicture(bool Value) {
    SetLook(FShowPicture, Value);
}

void TSPCButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (CanFocus()) SetFocus();
    IsDown = true;
    Invalidate();
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TSPCButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    IsDown = false;
    Invalidate();
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TSPCButton::CMMouseEnter(TMessage& Message) {
    TCustomControl::CMMouseEnter(Message);
    if (Message.LParam != 0) return; // a child's notification passing through
    if (FFlatStyle) {
        // While the pointer is over a flat button, its frame takes the border colour. Leaving
        // restores the face colour, which hides the frame again.
        FFlatBorderColor = FBorderColor;
        Invalidate();
    }
    if (FOnMouseEnter) FOnMouseEnter(this);
}

void TSPCButton::CMMouseLeave(TMessage& Message) {
    TCustomControl::CMMouseLeave(Message);
    if (Message.LParam != 0) return;
    if (FFlatStyle) {
        FFlatBorderColor = FColor;
        Invalidate();
    }
    if (FOnMouseLeave) FOnMouseLeave(this);
}

void TSPCButton::WMSetFocus(TMessage& Message) {
    TCustomControl::WMSetFocus(Message);
    IsFocused = true;
    Invalidate();
}

void TSPCButton::WMKillFocus(TMessage& Message) {
    TCustomControl::WMKillFocus(Message);
    IsFocused = false;
    Invalidate();
}

void TSPCButton::CMFontChanged(TMessage& Message) {
    TCustomControl::CMFontChanged(Message);
    // Layout measures the caption with the canvas font, so the canvas must copy every font change.
    Canvas().Font.Assign(Font());
    Invalidate();
}

void TSPCButton::CMTextChanged(TMessage& Message) {
    TCustomControl::CMTextChanged(Message);
    Invalidate();
}

void TSPCButton::CMEnabledChanged(TMessage& Message) {
    TCustomControl::CMEnabledChanged(Message);
    Invalidate();
}

// Caption sizes come from the canvas font, which the constructor and CMFontChanged keep equal to
// Font.
TButtonLayout TSPCButton::Layout() {
    TCanvas& C = Canvas();
    TButtonLayout L;
    L.Width = Width();
    L.Height = Height();
    L.Margin = FCaptionMargin;
    L.Alignment = FCaptionAlignment;
    L.HasCaption = !Caption().empty();
    if (L.HasCaption) {
        L.CaptionWidth = C.TextWidth(Caption());
        L.CaptionHeight = C.TextHeight(Caption());
    }
    L.HasPicture = FShowPicture && FPicture->HasGraphic();
    // Picture sizes are filled even when ShowPicture is off. This has no effect on placement,
    // since ButtonCaptionPos consults only HasPicture.
    if (FPicture->HasGraphic()) {
        L.PictureWidth = FPicture->Graphic()->Width();
        L.PictureHeight = FPicture->Graphic()->Height();
    }
    return L;
}

TPoint TSPCButton::GetPicturePos(int d) {
    return ButtonPicturePos(Layout(), d);
}
TPoint TSPCButton::GetCaptionPos(int d) {
    return ButtonCaptionPos(Layout(), d);
}

void TSPCButton::Paint() {
    TCanvas& C = Canvas();
    const TRect R{0, 0, ClientWidth(), ClientHeight()};
    const bool disabled = !Enabled();

    C.Pen.Width = 1;
    C.Pen.Style = TPenStyle::psSolid;
    // Flat style takes precedence: its frame colour ignores both the focus and the disabled state.
    if (FFlatStyle)
        C.Pen.Color = FFlatBorderColor;
    else if (IsFocused)
        C.Pen.Color = FlatFocus;
    else
        C.Pen.Color = disabled ? FlatDisabled : FBorderColor;
    C.Brush.SetColor(FColor);
    C.Rectangle(R);
    // Repainting the four corner pixels in the fill colour cuts the frame's corners.
    C.SetPixel(R.Left, R.Top, FColor);
    C.SetPixel(R.Right - 1, R.Top, FColor);
    C.SetPixel(R.Right - 1, R.Bottom - 1, FColor);
    C.SetPixel(R.Left, R.Bottom - 1, FColor);

    const int d = IsDown ? 1 : 0;
    if (FShowPicture && FPicture->HasGraphic()) {
        const TPoint p = GetPicturePos(d);
        C.Draw(p.X, p.Y, *FPicture->Graphic());
    }
    if (Caption().empty()) return;

    C.Font.SetColor(disabled ? FlatDisabled : clBtnText);
    // A clear brush keeps the text from painting a background box over the fill or the picture.
    C.Brush.Style = TBrushStyle::bsClear;
    const TPoint t = GetCaptionPos(d);
    C.TextOut(t.X, t.Y, Caption());
}

} // namespace vor
