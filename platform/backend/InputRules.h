#pragma once
// The input rules every backend follows, written once so that a test on the headless backend
// sees what a user sees on X11: the shift bits of the held mouse buttons, the live key state
// that GetKeyState reads, the key data of a key message, and how far apart two presses may be
// to make a double click.
#include "platform/backend/Input.h"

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

// The key data a key message carries, packed as the classic key messages pack it: the repeat
// count in bits 0-15 (always 1: each repeat of a held key is a message of its own), the scan
// code in bits 16-23, the extended-key bit 24, the previous state in bit 30 (the key was down
// before: an auto-repeat, and every release) and the transition in bit 31 (a release).
constexpr std::uint32_t KeyData(unsigned scanCode, bool extended, bool wasDown, bool isUp) {
    std::uint32_t data = 1u | ((scanCode & 0xFFu) << 16);
    if (extended) data |= 1u << 24;
    if (wasDown || isUp) data |= 1u << 30;
    if (isUp) data |= 1u << 31;
    return data;
}

// The live keyboard state: which virtual keys are down. A modifier goes down and up under its
// generic key (VK_SHIFT) and its sided one (VK_LSHIFT); the generic key stays down while the
// other side is still held. Codes above 0xFF are no keys and are never down.
class KeyboardState {
  public:
    bool Down(std::uint16_t vk) const { return vk < FDown.size() && FDown[vk]; }
    // sided: the modifier's sided key, 0 for every other key.
    void Press(std::uint16_t vk, std::uint16_t sided = 0);
    void Release(std::uint16_t vk, std::uint16_t sided = 0);
    // Every key up: the focus left, and releases elsewhere are never seen.
    void Clear() { FDown.reset(); }

  private:
    void Set(std::uint16_t vk, bool down);
    std::bitset<256> FDown;
};

} // namespace vor
