// Where the flat button puts its picture and caption, from sizes alone, so the examples hold
// whatever font the machine has.
#include "controls/DOVButton.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

struct LayoutCase {
    const char* name;
    TButtonLayout layout;
    int d;
    TPoint picture, caption;
};

TButtonLayout Example(TAlignment a) {
    // W = 100, H = 23, m = 3, a 16 x 16 picture, a caption 40 x 15.
    return {100, 23, 3, a, true, 40, 15, true, 16, 16};
}

TButtonLayout PictureOnly(int w, int h, int pw, int ph) {
    return {w, h, 3, TAlignment::taCenter, false, 0, 0, true, pw, ph};
}

TEST(ButtonLayout, PlacesPictureAndCaptionAsOneBlock) {
    TButtonLayout noPicture = Example(TAlignment::taCenter);
    noPicture.HasPicture = false; // ShowPicture on an empty picture: caption alone
    noPicture.PictureWidth = noPicture.PictureHeight = 0;
    const LayoutCase cases[] = {
        {"centred", Example(TAlignment::taCenter), 0, {20, 3}, {39, 4}},
        {"centred pressed", Example(TAlignment::taCenter), 1, {21, 4}, {40, 5}},
        {"left", Example(TAlignment::taLeftJustify), 0, {3, 3}, {22, 4}},
        {"left pressed", Example(TAlignment::taLeftJustify), 1, {4, 4}, {23, 5}},
        {"right", Example(TAlignment::taRightJustify), 0, {38, 3}, {57, 4}},
        {"right pressed", Example(TAlignment::taRightJustify), 1, {39, 4}, {58, 5}},
        {"caption alone centred", noPicture, 0, {}, {30, 4}},
        // Previous / Next: 29 x 21, a 13 x 13 glyph, no caption.
        {"browse glyph", PictureOnly(29, 21, 13, 13), 0, {8, 4}, {}},
        {"browse glyph pressed", PictureOnly(29, 21, 13, 13), 1, {9, 5}, {}},
        // Minimize / Exit: 17 x 17, a 15 x 15 glyph.
        {"title glyph", PictureOnly(17, 17, 15, 15), 0, {1, 1}, {}},
        {"title glyph pressed", PictureOnly(17, 17, 15, 15), 1, {2, 2}, {}},
        // Division truncates toward zero: (21 - 24) / 2 = -1, not -2.
        {"tall picture", PictureOnly(29, 21, 13, 24), 0, {8, -1}, {}},
        {"wide picture", PictureOnly(21, 21, 24, 13), 0, {-1, 4}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.layout.HasPicture) {
            EXPECT_EQ(ButtonPicturePos(c.layout, c.d), c.picture);
        }
        if (c.layout.HasCaption) {
            EXPECT_EQ(ButtonCaptionPos(c.layout, c.d), c.caption);
        }
    }
}

} // namespace
} // namespace vor
