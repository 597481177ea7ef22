#pragma once
// TLabel: a line of text drawn on its parent.
#include "platform/ui/Controls.h"

namespace vor {

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

// A plain label. With AutoSize (the default) it is sized to its caption in its font: width the
// text's width, height the font's TextHeight. It is transparent: the parent shows around the
// glyphs. Enabled text is drawn in Font.Color; disabled text in clGrayText (0xA0A0A0, the panel's
// grey for frames and the disabled look).
//
// Mouse: a press on an enabled label is the label's own (its events run and the parent sees
// nothing); a press on a disabled label goes to its parent as if the label were not there.
class TLabel : public TGraphicControl {
  public:
    explicit TLabel(TComponent* AOwner);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);

  protected:
    void Paint() override;
    void CMTextChanged(TMessage& Message) override;
    void CMFontChanged(TMessage& Message) override;
    void AdjustSize();

  private:
    bool FAutoSize = true;
    TAlignment FAlignment = TAlignment::taLeftJustify;
};

constexpr TColor clGrayText = 0xA0A0A0;

} // namespace vor
