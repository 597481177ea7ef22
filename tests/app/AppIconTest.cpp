// The program's icon: crisp at every size the install writes, and the same pixels in the
// window's icon as in the theme's files.
#include "app/AppIcon.h"

#include <gtest/gtest.h>

#include <set>

namespace vor {
namespace {

TEST(AppIconTest, EverySizeIsDrawnInThePanelsColoursOnly) {
    // A blurred scale would leave shades between these; the edges land on whole pixels.
    const std::set<std::uint32_t> colours = {0xF0F0F0, 0x505050, 0xA0A0A0,
                                             0x0078D7, 0x0098F7, 0xFFFFFF};
    TBitmap bmp;
    for (int size : AppIconSizes) {
        DrawAppIcon(bmp, size);
        ASSERT_EQ(bmp.Width(), size);
        ASSERT_EQ(bmp.Height(), size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_TRUE(colours.count(bmp.ScanLine(y)[x]))
                    << size << " px: " << std::hex << bmp.ScanLine(y)[x] << " at " << std::dec << x
                    << "," << y;
        for (int i = 0; i < size; ++i) {
            EXPECT_EQ(bmp.ScanLine(0)[i], 0x505050u) << size << " px, top frame " << i;
            EXPECT_EQ(bmp.ScanLine(size - 1)[i], 0x505050u) << size << " px, bottom frame " << i;
            EXPECT_EQ(bmp.ScanLine(i)[0], 0x505050u) << size << " px, left frame " << i;
            EXPECT_EQ(bmp.ScanLine(i)[size - 1], 0x505050u) << size << " px, right frame " << i;
        }
        // The Buy button is solid blue in its middle, the Sell button face grey.
        EXPECT_EQ(bmp.ScanLine(size * 12 / 16)[size * 9 / 32], 0x0078D7u) << size << " px";
        EXPECT_EQ(bmp.ScanLine(size * 12 / 16)[size * 23 / 32], 0xF0F0F0u) << size << " px";
    }
}

TEST(AppIconTest, TheWindowsIconsAreOpaqueCopiesOfTheDrawnOnes) {
    const std::vector<TIcon> icons = AppWindowIcons();
    ASSERT_EQ(icons.size(), 5u);
    TBitmap bmp;
    for (const TIcon& icon : icons) {
        ASSERT_EQ(icon.Width(), icon.Height());
        DrawAppIcon(bmp, icon.Width());
        for (int y = 0; y < icon.Height(); ++y)
            for (int x = 0; x < icon.Width(); ++x) {
                ASSERT_TRUE(icon.Opaque(x, y)) << icon.Width() << " px at " << x << "," << y;
                ASSERT_EQ(ColorToPixel(icon.GetPixel(x, y)), bmp.ScanLine(y)[x])
                    << icon.Width() << " px at " << x << "," << y;
            }
    }
}

} // namespace
} // namespace vor
