// The input rules both backends share: the held buttons' shift bits around a press and a
// release, the live key state with its two-sided modifiers, and the key data of key messages.
#include "platform/backend/InputRules.h"
#include "platform/backend/Keys.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

TEST(InputRules, APressCountsItsButtonAsHeldAndAReleaseNoLonger) {
    struct Case {
        TShiftState before;
        TMouseButton button;
        TShiftState press, release;
    } cases[] = {
        {0, TMouseButton::mbLeft, ssLeft, 0},
        {0, TMouseButton::mbRight, ssRight, 0},
        {0, TMouseButton::mbMiddle, ssMiddle, 0},
        // Other buttons and the modifiers stay as they were.
        {ssShift | ssRight, TMouseButton::mbLeft, ssShift | ssRight | ssLeft, ssShift | ssRight},
        {ssCtrl | ssLeft, TMouseButton::mbLeft, ssCtrl | ssLeft, ssCtrl},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShiftOfPress(c.before, c.button), c.press) << int(c.button) << " " << c.before;
        EXPECT_EQ(ShiftOfRelease(c.before, c.button), c.release)
            << int(c.button) << " " << c.before;
    }
}

TEST(InputRules, AGenericModifierStaysDownWhileEitherSideIsHeld) {
    KeyboardState keys;
    keys.Press(VK_SHIFT, VK_LSHIFT);
    keys.Press(VK_SHIFT, VK_RSHIFT);
    keys.Release(VK_SHIFT, VK_LSHIFT);
    EXPECT_TRUE(keys.Down(VK_SHIFT));
    EXPECT_FALSE(keys.Down(VK_LSHIFT));
    EXPECT_TRUE(keys.Down(VK_RSHIFT));
    keys.Release(VK_SHIFT, VK_RSHIFT);
    EXPECT_FALSE(keys.Down(VK_SHIFT));

    // A modifier reported without its side, and any other key, comes up at once.
    keys.Press(VK_CONTROL);
    keys.Press('A');
    keys.Release(VK_CONTROL);
    keys.Release('A');
    EXPECT_FALSE(keys.Down(VK_CONTROL));
    EXPECT_FALSE(keys.Down('A'));

    keys.Press(VK_MENU, VK_RMENU);
    keys.Press(VK_LBUTTON);
    keys.Clear();
    EXPECT_FALSE(keys.Down(VK_MENU));
    EXPECT_FALSE(keys.Down(VK_RMENU));
    EXPECT_FALSE(keys.Down(VK_LBUTTON));

    // Codes beyond a byte are no keys: they do not alias the key of their low byte.
    keys.Press(0x110);
    EXPECT_FALSE(keys.Down(0x110));
    EXPECT_FALSE(keys.Down(0x10));
}

TEST(InputRules, KeyDataCarriesScanCodeAndTransitions) {
    // Repeat count 1 in the low word, scan code in bits 16-23, then extended, previous state
    // and transition bits.
    EXPECT_EQ(KeyData(0x1E, false, false, false), 0x001E0001u);
    EXPECT_EQ(KeyData(0x1E, false, true, false), 0x401E0001u); // an autorepeat
    EXPECT_EQ(KeyData(0x4B, true, false, false), 0x014B0001u);
    EXPECT_EQ(KeyData(0x1E, false, true, true), 0xC01E0001u);
}

} // namespace
} // namespace vor
