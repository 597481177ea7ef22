// The keysym table: what the panel's edits and the form's navigation see as virtual keys.
#include "platform/backend/x11/X11Keys.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace vor;
using namespace vor::x11;

TEST(X11Keys, KeysymsMapToVirtualKeys) {
    struct Case {
        unsigned long keysym;
        std::uint16_t vk;
        std::uint16_t sided;
        bool extended;
    } cases[] = {
        {XK_a, 'A', 0, false},
        {XK_Z, 'Z', 0, false},
        {XK_0, '0', 0, false},
        {XK_9, '9', 0, false},
        {XK_Left, VK_LEFT, 0, true},
        {XK_Down, VK_DOWN, 0, true},
        {XK_Home, VK_HOME, 0, true},
        {XK_End, VK_END, 0, true},
        {XK_Prior, VK_PRIOR, 0, true},
        {XK_Next, VK_NEXT, 0, true},
        {XK_Delete, VK_DELETE, 0, true},
        {XK_BackSpace, VK_BACK, 0, false},
        {XK_Tab, VK_TAB, 0, false},
        {XK_ISO_Left_Tab, VK_TAB, 0, false},
        {XK_Return, VK_RETURN, 0, false},
        {XK_KP_Enter, VK_RETURN, 0, true},
        {XK_Escape, VK_ESCAPE, 0, false},
        {XK_Shift_L, VK_SHIFT, VK_LSHIFT, false},
        {XK_Shift_R, VK_SHIFT, VK_RSHIFT, false},
        {XK_Control_R, VK_CONTROL, VK_RCONTROL, true},
        {XK_Alt_L, VK_MENU, VK_LMENU, false},
        {XK_F1, VK_F1, 0, false},
        {XK_F12, VK_F1 + 11, 0, false},
        // The keypad: digits with Num Lock, navigation without it (not extended then).
        {XK_KP_0, VK_NUMPAD0, 0, false},
        {XK_KP_7, VK_NUMPAD0 + 7, 0, false},
        {XK_KP_End, VK_END, 0, false},
        {XK_KP_Delete, VK_DELETE, 0, false},
        {XK_KP_Decimal, VK_DECIMAL, 0, false},
        {XK_KP_Separator, VK_SEPARATOR, 0, false},
        {XK_KP_Subtract, VK_SUBTRACT, 0, false},
        {XK_KP_Divide, VK_DIVIDE, 0, true},
        {XK_comma, VK_OEM_COMMA, 0, false},
        {XK_period, VK_OEM_PERIOD, 0, false},
        {XK_minus, VK_OEM_MINUS, 0, false},
        // Keys of other scripts have none of their own: the caller looks at other groups.
        {XK_Cyrillic_a, 0, 0, false},
        {XK_dead_acute, 0, 0, false},
    };
    for (const Case& c : cases) {
        KeyInfo k = KeyFromKeysym(c.keysym);
        EXPECT_EQ(k.Vk, c.vk) << std::hex << c.keysym;
        EXPECT_EQ(k.SidedVk, c.sided) << std::hex << c.keysym;
        EXPECT_EQ(k.Extended, c.extended) << std::hex << c.keysym;
    }
    EXPECT_TRUE(IsKeypadKeysym(XK_KP_1));
    EXPECT_TRUE(IsKeypadKeysym(XK_KP_Home));
    EXPECT_FALSE(IsKeypadKeysym(XK_Home));
}

TEST(X11Keys, KeyPlacesNameLettersInLayoutsWithoutLatin) {
    struct Case {
        unsigned code;
        std::uint16_t vk;
    } cases[] = {{2, '1'},
                 {11, '0'},
                 {16, 'Q'},
                 {25, 'P'},
                 {30, 'A'},
                 {33, 'F'},
                 {38, 'L'},
                 {44, 'Z'},
                 {46, 'C'},
                 {50, 'M'},
                 {51, VK_OEM_COMMA},
                 {52, VK_OEM_PERIOD},
                 {12, VK_OEM_MINUS},
                 {1, 0},
                 {28, 0},
                 {57, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(VkFromKeyPlace(c.code), c.vk) << c.code;
}

TEST(X11Keys, KeyTextIsTheUnicodeKeysymsCodePointElseTheLatin1Bytes) {
    struct Case {
        unsigned long keysym;
        std::string bytes;
        String text;
    } cases[] = {
        {XK_eacute, "\xE9", u"\u00E9"}, // Latin-1, byte for byte
        {XK_a, "a", u"a"},
        {0x010020AC, "", u"\u20AC"},      // a Unicode keysym: the bytes do not count
        {0x0101F600, "?", u"\U0001F600"}, // beyond the first plane: a surrogate pair
        {0x0100D800, "", u"\uFFFD"},      // a surrogate is no character
        {XK_Cyrillic_a, "", u""},         // nothing in Latin-1
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyText(c.keysym, c.bytes), c.text) << std::hex << c.keysym;
}
