#pragma once
// Internal to the ui layer: which two presses make a double click.
#include "platform/backend/Input.h"
#include "platform/backend/InputRules.h"
#include "platform/graphics/Types.h"

#include <cstdint>

namespace vor {
class TControl;
class TWinControl;
namespace detail {

// A press is the second of a double click when it is of the same button as the press before,
// lands on the same window (windowed control) and comes at most TimeMs after it, and lies in
// the Size x Size rectangle centred on it. Only the window counts, not the control: two
// controls that touch are two windows, so a second press across their edge is a single press
// on the other one, however close it is.
//
// Four pixels have no middle one. The rectangle is (x - 2, y - 2) to (x + 2, y + 2) with its
// right and bottom edges outside, as every rectangle of the canvas is: the second press may lie
// up to 2 pixels left of or above the first, and up to 1 pixel right of or below it. A gap of
// exactly TimeMs still pairs.
//
// A press that completes a pair starts none: of three quick presses the third is a single
// press, and a fourth pairs with it. There is one record for the whole program, so a press on
// any other window in between breaks a pair.
class DoubleClickRule {
  public:
    static constexpr std::uint64_t TimeMs = kDoubleClickTimeMs;
    static constexpr int Size = 4;

    // Takes a press on the window, at a point in its form's client coordinates and at timeMs
    // of the window system's clock; true when it is the second press of a double click.
    bool Press(const TWinControl* window, TMouseButton button, TPoint at, std::uint64_t timeMs);
    // The window goes away: a new one at its address must not pair with its last press.
    void Forget(const TControl* window);

  private:
    const TWinControl* FWindow = nullptr; // the first press of a pair; none when null
    TMouseButton FButton = TMouseButton::mbLeft;
    TPoint FAt{};
    std::uint64_t FTime = 0;
};

DoubleClickRule& DoubleClicks();

} // namespace detail
} // namespace vor
