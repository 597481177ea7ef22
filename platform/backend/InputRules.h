#pragma once
// The input rules every backend follows, written once so that a test on the headless backend
// sees what a user sees on X11: the shift bits of the held mouse buttons, the live key state
// that GetKeyState reads, and how far apart two presses may be to make a double click. Inline,
// so that each backend's library has them without a library of their own.
#include "platform/backend/Backend.h"
#include "platform/backend/Keys.h"

#include <bitset>
#include <cstdint>

namespace vor {

// The longest gap between the two presses of a double click. Which presses pair is the ui
// layer's business (it knows which control each press hit); the headless backend needs the
// interval to keep the presses of separate clicks apart.
constexpr std::uint64_t kDoubleClickTimeMs = 500;

// The shift bit of a mouse button while it is held.
constexpr TShiftState ButtonShift(TMouseButton button) {
    switch (button) {
    case TMouseButton::mbLeft:
        return ssLeft;
    case TMouseButton::mbRight:
        return ssRight;
    case TMouseButton::mbMiddle:
        return ssMiddle;
    }
    return 0;
}

// The shift state that goes with a press or a release, from the state before it: a press
// already counts its own button as held, a release no longer does.
constexpr TShiftState ShiftOfPress(TShiftState before, TMouseButton button) {
    return before | ButtonShift(button);
}
constexpr TShiftState ShiftOfRelease(TShiftState before, TMouseButton button) {
    return before & TShiftState(~ButtonShift(button));
}

// The live keyboard state: which virtual keys are down. A modifier goes down and up under its
// generic key (VK_SHIFT) and its sided one (VK_LSHIFT); the generic key stays down while the
// other side is still held. Codes above 0xFF are no keys and are never down.
class KeyboardState {
  public:
    bool Down(std::uint16_t vk) const { return vk < FDown.size() && FDown[vk]; }
    // sided: the modifier's sided key, 0 for every other key.
    void Press(std::uint16_t vk, std::uint16_t sided = 0) {
        Set(vk, true);
        if (sided) Set(sided, true);
    }
    void Release(std::uint16_t vk, std::uint16_t sided = 0) {
        Set(vk, false);
        if (sided) Set(sided, false);
        if (vk == VK_SHIFT) Set(VK_SHIFT, Down(VK_LSHIFT) || Down(VK_RSHIFT));
        if (vk == VK_CONTROL) Set(VK_CONTROL, Down(VK_LCONTROL) || Down(VK_RCONTROL));
        if (vk == VK_MENU) Set(VK_MENU, Down(VK_LMENU) || Down(VK_RMENU));
    }
    // Every key up: the focus left, and releases elsewhere are never seen.
    void Clear() { FDown.reset(); }

  private:
    void Set(std::uint16_t vk, bool down) {
        if (vk < FDown.size()) FDown[vk] = down;
    }
    std::bitset<256> FDown;
};

} // namespace vor
