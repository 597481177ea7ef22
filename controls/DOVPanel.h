#pragma once
// TSPCPanel: the flat container of the trading panel. It fills itself with one colour, frames
// itself with a one-pixel line and lets its owner draw more on the same canvas (OnPaint).
#include "controls/FlatColors.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Types.h"
#include "platform/ui/Classes.h"
#include "platform/ui/ExtCtrls.h"

#include <functional>

namespace vor {

// The owner's painting callback: the panel passes itself and its canvas, with the pen and
// brush it used for its own fill and frame still set.
using TPaintEvent = std::function<void(TObject* Sender, TCanvas* Canvas)>;

class TSPCPanel : public TCustomPanel {
  public:
    explicit TSPCPanel(TComponent* AOwner);

    // The panel's own fill colour; the base colour (what children with ParentColor take)
    // stays the button face and is never painted.
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Value);

    const TPaintEvent& OnPaint() const { return FOnPaint; }
    void SetOnPaint(TPaintEvent Value) { FOnPaint = std::move(Value); }

  protected:
    void Paint() override;

  private:
    TColor FColor = FlatFace;
    TColor FBorderColor = FlatFrame;
    TPaintEvent FOnPaint;
};

} // namespace vor
