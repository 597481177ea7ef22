#pragma once
// TSPCButton: the flat push button. One fill colour, a one-pixel frame with cut corners, an
// optional picture and an optional caption laid out side by side. Pressed, the contents move
// one pixel right and down; focused, the frame turns blue; in flat style the frame shows only
// while the pointer is over the button.
#include "controls/FlatColors.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Types.h"
#include "platform/ui/Classes.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StdCtrls.h"

#include <memory>

namespace vor {

// The sizes that decide where picture and caption go. Kept apart from the control so that the
// placement can be checked with any caption size, whatever font the machine has.
struct TButtonLayout {
    int Width = 0, Height = 0; // the button's client size
    int Margin = 0;            // CaptionMargin
    TAlignment Alignment = TAlignment::taCenter;
    bool HasCaption = false;
    int CaptionWidth = 0, CaptionHeight = 0;
    bool HasPicture = false; // ShowPicture and a graphic to show
    int PictureWidth = 0, PictureHeight = 0;
};
// Top-left corners for the press offset d (0 or 1). Divisions truncate toward zero, so content
// larger than the button lands at negative offsets and is clipped at the edges.
TPoint ButtonPicturePos(const TButtonLayout& L, int d);
TPoint ButtonCaptionPos(const TButtonLayout& L, int d);

class TSPCButton : public TCustomControl {
  public:
    explicit TSPCButton(TComponent* AOwner);
    ~TSPCButton() override;

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Value);
    TAlignment CaptionAlignment() const { return FCaptionAlignment; }
    void SetCaptionAlignment(TAlignment Value);
    int CaptionMargin() const { return FCaptionMargin; }
    void SetCaptionMargin(int Value); // clamped to 0..Width; repaints even when unchanged
    bool FlatStyle() const { return FFlatStyle; }
    void SetFlatStyle(bool Value);
    // The button's own picture. Changing its graphic in place shows at the next paint.
    TPicture* Picture() const { return FPicture.get(); }
    // Copies a picture that holds a graphic; an empty picture, or none, is ignored.
    void SetPicture(const TPicture* Value);
    bool ShowPicture() const { return FShowPicture; }
    void SetShowPicture(bool Value);

    const TNotifyEvent& OnMouseEnter() const { return FOnMouseEnter; }
    void SetOnMouseEnter(TNotifyEvent Value) { FOnMouseEnter = std::move(Value); }
    const TNotifyEvent& OnMouseLeave() const { return FOnMouseLeave; }
    void SetOnMouseLeave(TNotifyEvent Value) { FOnMouseLeave = std::move(Value); }

  protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void CMMouseEnter(TMessage& Message) override;
    void CMMouseLeave(TMessage& Message) override;
    void CMFontChanged(TMessage& Message) override;
    void CMTextChanged(TMessage& Message) override;
    void CMEnabledChanged(TMessage& Message) override;
    void WMSetFocus(TMessage& Message) override;
    void WMKillFocus(TMessage& Message) override;

  private:
    friend struct TSPCButtonProbe; // tests read the press and focus state
    TButtonLayout Layout();
    TPoint GetPicturePos(int d);
    TPoint GetCaptionPos(int d);

    TColor FColor = FlatFace;
    TColor FBorderColor = FlatFrame;
    TColor FFlatBorderColor = FColor;
    TAlignment FCaptionAlignment = TAlignment::taCenter;
    int FCaptionMargin = 3;
    TNotifyEvent FOnMouseEnter;
    TNotifyEvent FOnMouseLeave;
    bool IsDown = false;
    bool IsFocused = false;
    std::unique_ptr<TPicture> FPicture = std::make_unique<TPicture>();
    bool FShowPicture = false;
    bool FFlatStyle = false;
};

} // namespace vor
