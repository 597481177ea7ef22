/*
 * Virtual-key codes as 16-bit constants, listed in groups rather than in numeric order. Every
 * value is below 0x100, so each one fits the 256 entries of KeyboardState.
 */
#pragma once
// Virtual-key codes (the classic Windows values), shared by the ui layer and the backends
// that turn the window system's keys into them.
#include <cstdint>

namespace vor {

// The mouse buttons take codes from the same space as the keys.
constexpr std::uint16_t VK_LBUTTON = 0x01;
constexpr std::uint16_t VK_RBUTTON = 0x02;
constexpr std::uint16_t VK_MBUTTON = 0x04;
constexpr std::uint16_t VK_BACK = 0x08;
constexpr std::uint16_t VK_TAB = 0x09;
constexpr std::uint16_t VK_RETURN = 0x0D;
// The generic modifiers, with VK_MENU being Alt. When one is released, KeyboardState::Release
// keeps it down while either of its sided keys below is still held.
constexpr std::uint16_t VK_SHIFT = 0x10;
constexpr std::uint16_t VK_CONTROL = 0x11;
constexpr std::uint16_t VK_MENU = 0x12;
constexpr std::uint16_t VK_PAUSE = 0x13;
constexpr std::uint16_t VK_CAPITAL = 0x14;
constexpr std::uint16_t VK_ESCAPE = 0x1B;
constexpr std::uint16_t VK_SPACE = 0x20;
constexpr std::uint16_t VK_PRIOR = 0x21;
constexpr std::uint16_t VK_NEXT = 0x22;
constexpr std::uint16_t VK_END = 0x23;
constexpr std::uint16_t VK_HOME = 0x24;
constexpr std::uint16_t VK_LEFT = 0x25;
constexpr std::uint16_t VK_UP = 0x26;
constexpr std::uint16_t VK_RIGHT = 0x27;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A, as their characters.
constexpr std::uint16_t VK_NUMPAD0 = 0x60; // .. VK_NUMPAD9 = 0x69
// The keypad's operator keys follow its digits; the headless backend turns only VK_DECIMAL into a
// character, always '.'.
constexpr std::uint16_t VK_MULTIPLY = 0x6A;
constexpr std::uint16_t VK_ADD = 0x6B;
constexpr std::uint16_t VK_SEPARATOR = 0x6C;
constexpr std::uint16_t VK_SUBTRACT = 0x6D;
constexpr std::uint16_t VK_DECIMAL = 0x6E;
constexpr std::uint16_t VK_DIVIDE = 0x6F;
// The function keys run consecutively, so VK_F1 + n is function key n + 1, up to n = 11.
constexpr std::uint16_t VK_F1 = 0x70; // .. VK_F12 = 0x7B
constexpr std::uint16_t VK_F2 = 0x71;
constexpr std::uint16_t VK_F3 = 0x72;
constexpr std::uint16_t VK_F4 = 0x73;
constexpr std::uint16_t VK_F5 = 0x74;
constexpr std::uint16_t VK_F6 = 0x75;
constexpr std::uint16_t VK_F7 = 0x76;
constexpr std::uint16_t VK_F8 = 0x77;
constexpr std::uint16_t VK_F9 = 0x78;
constexpr std::uint16_t VK_F10 = 0x79;
constexpr std::uint16_t VK_F11 = 0x7A;
constexpr std::uint16_t VK_F12 = 0x7B;
// Punctuation keys of a US layout. The headless backend types ',', '.' and '-' with these three
// keys and gives no character for them with Shift held.
constexpr std::uint16_t VK_OEM_PERIOD = 0xBE;
constexpr std::uint16_t VK_OEM_COMMA = 0xBC;
constexpr std::uint16_t VK_OEM_MINUS = 0xBD;
constexpr std::uint16_t VK_CLEAR = 0x0C;
constexpr std::uint16_t VK_NUMLOCK = 0x90;
constexpr std::uint16_t VK_SCROLL = 0x91;
// Sided modifiers, left then right, each pair consecutive. Press and Release take one of these as
// their sided argument beside the generic key.
constexpr std::uint16_t VK_LSHIFT = 0xA0;
constexpr std::uint16_t VK_RSHIFT = 0xA1;
constexpr std::uint16_t VK_LCONTROL = 0xA2;
constexpr std::uint16_t VK_RCONTROL = 0xA3;
constexpr std::uint16_t VK_LMENU = 0xA4;
constexpr std::uint16_t VK_RMENU = 0xA5;
// Layout-dependent punctuation; the headless backend neither types with these keys nor gives a
// character for them.
constexpr std::uint16_t VK_OEM_1 = 0xBA;
constexpr std::uint16_t VK_OEM_PLUS = 0xBB;
constexpr std::uint16_t VK_OEM_2 = 0xBF;
constexpr std::uint16_t VK_OEM_3 = 0xC0;
constexpr std::uint16_t VK_OEM_4 = 0xDB;
constexpr std::uint16_t VK_OEM_5 = 0xDC;
constexpr std::uint16_t VK_OEM_6 = 0xDD;
constexpr std::uint16_t VK_OEM_7 = 0xDE;

} // namespace vor
