#pragma once
// Keysym to virtual-key translation for the X11 backend. Pure functions: no display needed,
// so the table can be tested on its own.
#include "platform/backend/Keys.h"
#include "platform/sys/Strings.h"

#include <cstdint>
#include <string_view>

namespace vor::x11 {

struct KeyInfo {
    std::uint16_t Vk = 0;      // 0: no virtual key for this keysym
    std::uint16_t SidedVk = 0; // VK_LSHIFT and the like for modifiers, else 0
    bool Extended = false;     // the "extended key" bit of the key data
};

// The virtual key of one keysym, as the keysym stands (keypad keysyms follow Num Lock
// because the caller passes the keysym that the modifiers selected).
KeyInfo KeyFromKeysym(unsigned long keysym);

// The virtual key of a letter, digit or punctuation key by its place on the keyboard: the
// Linux input code (X keycode - 8 on evdev servers). For layouts without any Latin group.
std::uint16_t VkFromKeyPlace(unsigned evdevCode);

// True for keysyms of the keypad, whose meaning depends on Num Lock.
bool IsKeypadKeysym(unsigned long keysym);

// The text of a key without an input method, from what XLookupString gave: a Unicode keysym's
// code point, else the bytes, which are Latin-1.
String KeyText(unsigned long keysym, std::string_view latin1);

} // namespace vor::x11
