// The factor by which the X11 backend enlarges its windows: from the desktop's Xft.dpi, or
// from VORANDEL_SCALE, which wins when it names a factor.
#include "platform/backend/x11/X11Scale.h"

#include <gtest/gtest.h>

using namespace vor::x11;

TEST(X11Scale, DpiGivesTheNearestWholeFactorHalvesDown) {
    struct Case {
        double dpi;
        int scale;
    } cases[] = {
        {96, 1},  {72, 1},  {120, 1}, {144, 1}, {144.5, 2}, {168, 2}, {192, 2},   {240, 2},
        {241, 3}, {288, 3}, {384, 4}, {960, 4}, {0, 1},     {-96, 1}, {1e300, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleFromDpi(c.dpi), c.scale) << c.dpi;
}

TEST(X11Scale, SettingNamesAWholeFactorFromOneToFour) {
    struct Case {
        const char* text;
        int scale; // 0: ignored
    } cases[] = {
        {"1", 1}, {"2", 2}, {"3", 3},   {"4", 4},  {" 2 ", 2}, {"0", 0},
        {"5", 0}, {"", 0},  {"1.5", 0}, {"2x", 0}, {"-1", 0},  {"12", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleFromSetting(c.text), c.scale) << '"' << c.text << '"';
}

TEST(X11Scale, DesktopScaleReadsXftDpiUnlessTheSettingNamesAFactor) {
    struct Case {
        const char* setting;
        const char* resources;
        int scale;
    } cases[] = {
        {nullptr, nullptr, 1},
        {nullptr, "", 1},
        {nullptr, "Xft.dpi:\t96\n", 1},
        {nullptr, "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
        {nullptr, "Xft.dpi: 192.0\n", 2},
        {nullptr, "*dpi: 288\n", 3},      // a wildcard the resource database resolves
        {nullptr, "Xft.dpi: many\n", 1},  // garbled: no scaling
        {nullptr, "Xterm.dpi: 192\n", 1}, // another program's
        {"1", "Xft.dpi: 192\n", 1},
        {"3", nullptr, 3},
        {"", "Xft.dpi: 192\n", 2},
        {"huge", "Xft.dpi: 192\n", 2}, // a setting that names no factor is ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopScale(c.setting, c.resources), c.scale)
            << (c.setting ? c.setting : "(unset)") << " / " << (c.resources ? c.resources : "");
}
