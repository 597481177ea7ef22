/*
 * Translates X keysyms and keycodes into the backend's virtual key codes and into typed text.
 * KeyFromKeysym gives a KeyInfo of virtual key, sided virtual key and extended flag, or an
 * all-zero KeyInfo for keysyms it does not know. VkFromKeyPlace names a key by its place on a PC
 * keyboard, for layouts none of whose groups yields a Latin keysym. IsKeypadKeysym picks out
 * keypad keysyms, which the backend looks up with the modifiers in force so that Num Lock decides
 * their meaning. KeyText turns a Unicode keysym into its character, and any other keysym into the
 * Latin-1 bytes the caller passes.
 */
#include "platform/backend/x11/X11Keys.h"

#include <X11/keysym.h>

namespace vor::x11 {

// Both cases give the upper-case code, so the virtual key does not change with Shift: XK_q and
// XK_Q both give 'A' + 16 = 'Q'. The ranges rely on these keysyms being numbered in a row.
KeyInfo KeyFromKeysym(unsigned long ks) {
    if (ks >= XK_a && ks <= XK_z) return {std::uint16_t('A' + (ks - XK_a)), 0, false};
    if (ks >= XK_A && ks <= XK_Z) return {std::uint16_t('A' + (ks - XK_A)), 0, false};
    if (ks >= XK_0 && ks <= XK_9) return {std::uint16_t('0' + (ks - XK_0)), 0, false};
    // Keypad digits come only while Num Lock is on; without it the same keys give the XK_KP_
    // navigation keysyms further down.
    if (ks >= XK_KP_0 && ks <= XK_KP_9)
        return {std::uint16_t(VK_NUMPAD0 + (ks - XK_KP_0)), 0, false};
    if (ks >= XK_F1 && ks <= XK_F24) return {std::uint16_t(VK_F1 + (ks - XK_F1)), 0, false};
    switch (ks) {
    case XK_BackSpace:
        return {VK_BACK, 0, false};
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return {VK_TAB, 0, false};
    case XK_Return:
        return {VK_RETURN, 0, false};
    case XK_KP_Enter:
        return {VK_RETURN, 0, true};
    case XK_Escape:
        return {VK_ESCAPE, 0, false};
    case XK_space:
        return {VK_SPACE, 0, false};
    case XK_Pause:
        return {VK_PAUSE, 0, false};
    case XK_Caps_Lock:
        return {VK_CAPITAL, 0, false};
    case XK_Num_Lock:
        return {VK_NUMLOCK, 0, true};
    case XK_Scroll_Lock:
        return {VK_SCROLL, 0, false};

    // Modifiers alone carry a sided code; the backend's key state records both the shared code and
    // the sided one, so either can be asked about.
    case XK_Shift_L:
        return {VK_SHIFT, VK_LSHIFT, false};
    case XK_Shift_R:
        return {VK_SHIFT, VK_RSHIFT, false};
    case XK_Control_L:
        return {VK_CONTROL, VK_LCONTROL, false};
    case XK_Control_R:
        return {VK_CONTROL, VK_RCONTROL, true};
    case XK_Alt_L:
    case XK_Meta_L:
        return {VK_MENU, VK_LMENU, false};
    case XK_Alt_R:
    case XK_Meta_R:
    // AltGr counts as the right Alt, so it shows as the extended VK_MENU that AltGr gives on a PC
    // keyboard.
    case XK_ISO_Level3_Shift:
        return {VK_MENU, VK_RMENU, true};

    // The navigation block is "extended"; the same keys on the keypad are not.
    case XK_Left:
        return {VK_LEFT, 0, true};
    case XK_Up:
        return {VK_UP, 0, true};
    case XK_Right:
        return {VK_RIGHT, 0, true};
    case XK_Down:
        return {VK_DOWN, 0, true};
    case XK_Home:
        return {VK_HOME, 0, true};
    case XK_End:
        return {VK_END, 0, true};
    case XK_Prior:
        return {VK_PRIOR, 0, true};
    case XK_Next:
        return {VK_NEXT, 0, true};
    case XK_Insert:
        return {VK_INSERT, 0, true};
    case XK_Delete:
        return {VK_DELETE, 0, true};
    case XK_KP_Left:
        return {VK_LEFT, 0, false};
    case XK_KP_Up:
        return {VK_UP, 0, false};
    case XK_KP_Right:
        return {VK_RIGHT, 0, false};
    case XK_KP_Down:
        return {VK_DOWN, 0, false};
    case XK_KP_Home:
        return {VK_HOME, 0, false};
    case XK_KP_End:
        return {VK_END, 0, false};
    case XK_KP_Prior:
        return {VK_PRIOR, 0, false};
    case XK_KP_Next:
        return {VK_NEXT, 0, false};
    case XK_KP_Insert:
        return {VK_INSERT, 0, false};
    case XK_KP_Delete:
        return {VK_DELETE, 0, false};
    case XK_KP_Begin:
        return {VK_CLEAR, 0, false};

    case XK_KP_Multiply:
        return {VK_MULTIPLY, 0, false};
    case XK_KP_Add:
        return {VK_ADD, 0, false};
    case XK_KP_Separator:
        return {VK_SEPARATOR, 0, false};
    case XK_KP_Subtract:
        return {VK_SUBTRACT, 0, false};
    case XK_KP_Decimal:
        return {VK_DECIMAL, 0, false};
    case XK_KP_Divide:
        return {VK_DIVIDE, 0, true};

    // The punctuation keys by their place on a US keyboard, as the OEM codes name them.
    case XK_semicolon:
        return {VK_OEM_1, 0, false};
    case XK_equal:
        return {VK_OEM_PLUS, 0, false};
    case XK_comma:
        return {VK_OEM_COMMA, 0, false};
    case XK_minus:
        return {VK_OEM_MINUS, 0, false};
    case XK_period:
        return {VK_OEM_PERIOD, 0, false};
    case XK_slash:
        return {VK_OEM_2, 0, false};
    case XK_grave:
        return {VK_OEM_3, 0, false};
    case XK_bracketleft:
        return {VK_OEM_4, 0, false};
    case XK_backslash:
        return {VK_OEM_5, 0, false};
    case XK_bracketright:
        return {VK_OEM_6, 0, false};
    case XK_apostrophe:
        return {VK_OEM_7, 0, false};
    // A zero Vk means unmapped: the backend then tries the key's next group, then its place.
    default:
        return {};
    }
}

// The code is the X keycode less 8, as the backend passes it: keycode 24 gives code 16, which is
// 'Q' in the top row. Any code outside these rows gives 0.
std::uint16_t VkFromKeyPlace(unsigned code) {
    // Rows of a PC keyboard in input-code order.
    static constexpr char kDigits[] = "1234567890"; // codes 2..11
    static constexpr char kTop[] = "QWERTYUIOP";    // 16..25
    static constexpr char kHome[] = "ASDFGHJKL";    // 30..38
    static constexpr char kBottom[] = "ZXCVBNM";    // 44..50
    if (code >= 2 && code <= 11) return std::uint16_t(kDigits[code - 2]);
    if (code >= 16 && code <= 25) return std::uint16_t(kTop[code - 16]);
    if (code >= 30 && code <= 38) return std::uint16_t(kHome[code - 30]);
    if (code >= 44 && code <= 50) return std::uint16_t(kBottom[code - 44]);
    switch (code) {
    case 12:
        return VK_OEM_MINUS;
    case 13:
        return VK_OEM_PLUS;
    case 26:
        return VK_OEM_4;
    case 27:
        return VK_OEM_6;
    case 39:
        return VK_OEM_1;
    case 40:
        return VK_OEM_7;
    case 41:
        return VK_OEM_3;
    case 43:
        return VK_OEM_5;
    case 51:
        return VK_OEM_COMMA;
    case 52:
        return VK_OEM_PERIOD;
    case 53:
        return VK_OEM_2;
    default:
        return 0;
    }
}

// The keypad's keysyms lie in one range, from KP_Space up to KP_Equal, so digits, operators and
// the KP_ navigation keys all count.
bool IsKeypadKeysym(unsigned long ks) {
    return ks >= XK_KP_Space && ks <= XK_KP_Equal;
}

String KeyText(unsigned long keysym, std::string_view latin1) {
    // A Unicode keysym is this base plus the code point: 0x01000000 + 0x416 gives U+0416.
    constexpr unsigned long kUnicodeKeysyms = 0x01000000; // + the code point
    if (keysym >= kUnicodeKeysyms && keysym <= kUnicodeKeysyms + 0x10FFFF)
        return FromCodePoint(char32_t(keysym - kUnicodeKeysyms));
    // Otherwise the text is whatever Latin-1 bytes the lookup produced, which may be none.
    return FromLatin1(latin1);
}

} // namespace vor::x11
