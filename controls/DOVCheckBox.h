#pragma once
// TSPCCheckBox: the flat on/off switch. A 13 x 13 box with cut corners at (2, 2), a diagonal
// cross while checked, a caption from (19, 1). It toggles on the press of any mouse button;
// setting Checked from code raises no event.
#include "controls/FlatColors.h"
#include "platform/graphics/Types.h"
#include "platform/ui/Classes.h"
#include "platform/ui/Controls.h"

namespace vor {

class TSPCCheckBox : public TCustomControl {
  public:
    explicit TSPCCheckBox(TComponent* AOwner);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TColor CheckBoxColor() const { return FCheckBoxColor; }
    void SetCheckBoxColor(TColor Value);
    TColor CheckMarkerColor() const { return FCheckMarkerColor; }
    void SetCheckMarkerColor(TColor Value);
    TColor CheckBorderColor() const { return FCheckBorderColor; }
    void SetCheckBorderColor(TColor Value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);

  protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void WMSetFocus(TMessage& Message) override;
    void WMKillFocus(TMessage& Message) override;
    void CMFontChanged(TMessage& Message) override;
    void CMTextChanged(TMessage& Message) override;
    void CMEnabledChanged(TMessage& Message) override;

  private:
    friend struct TSPCCheckBoxProbe;
    TColor FColor = FlatFace;
    TColor FCheckBoxColor = clWindow;
    TColor FCheckMarkerColor = FlatCheck;
    TColor FCheckBorderColor = FlatCheck;
    bool FChecked = false;
    bool IsFocused = false; // kept for owners and tests; the focus does not change the look
};

} // namespace vor
