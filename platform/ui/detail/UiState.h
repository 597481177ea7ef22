#pragma once
// Internal to the ui layer: the per-thread caret, the capture and the helpers that the
// controls, the forms and the application share.
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Types.h"

#include <cstdint>

namespace vor {

class TControl;
class TWinControl;
class TForm;

namespace detail {

struct CaretState {
    TWinControl* Owner = nullptr;
    int Width = 0, Height = 0;
    int X = 0, Y = 0;
    int HideCount = 1;
    TForm* ShownOn = nullptr; // the form whose window shows the caret now
    bool Shown = false;
    TRect ShownRect{};
};

CaretState& Caret();
// Tells the window system where the caret is (or that there is none to show).
void RefreshCaret();

TControl*& CaptureSlot();

// Drops every reference the ui layer keeps to a control that goes away.
void ForgetControl(TControl* control);
void ForgetForm(TForm* form);

// Shift state bits from the live keyboard state.
std::uint16_t LiveShiftState();

} // namespace detail
} // namespace vor
