#pragma once
// Keysym to virtual-key translation for the X11 backend. Pure functions: no display needed,
// so the table can be tested on its own.
#include <cstdint>

namespace vor::x11 {

// Virtual-key codes the panel and the platform use (the classic Windows values).
enum : std::uint16_t {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE
};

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

// The key data of a key message: repeat count 1, scan code, extended bit, previous state and
// transition state.
std::uint32_t KeyData(unsigned scanCode, bool extended, bool wasDown, bool isUp);

} // namespace vor::x11
