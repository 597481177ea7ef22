// Fonts and text: family resolution, metrics, widths, clipping and blending.
#include "platform/graphics/FontFace.h"
#include "platform/graphics/Graphics.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

constexpr TColor kBack = RGB(1, 2, 3);

struct Surface {
    TBitmap Bmp;
    TCanvas& C;
    Surface(int w, int h) : Bmp(w, h), C(Bmp.Canvas()) {
        for (auto& p : Bmp.Pixels)
            p = ColorToPixel(kBack);
    }
    TColor At(int x, int y) const { return PixelToColor(Bmp.ScanLine(y)[x]); }
};

TEST(Font, CantarellAtTwelvePixelsIsFifteenHigh) {
    TFont f;
    f.SetName("Cantarell");
    ASSERT_EQ(f.Face().FamilyName(), "Cantarell") << "fonts-cantarell is not installed";
    EXPECT_EQ(f.Face().PixelSize(), 12);
    EXPECT_EQ(f.Face().LineHeight(), 15);
    Surface s(1, 1);
    s.C.Font.SetName("Cantarell");
    EXPECT_EQ(s.C.TextHeight(u"Sample Text"), 15);
}

TEST(Font, MissingFamilyFallsBackInOrderNotToFontconfigsGuess) {
    TFont f;
    f.SetName("No Such Family 1234");
    // The first installed family of the fallback list, never a substitute fontconfig picks.
    const std::string family = f.Face().FamilyName();
    EXPECT_TRUE(family == "Segoe UI" || family == "Cantarell" || family == "Liberation Sans" ||
                family == "DejaVu Sans")
        << family;
    TFont def; // "Segoe UI" unless it is installed resolves like the fallback
    EXPECT_EQ(def.Face().FamilyName(), family);
}

TEST(Font, OnChangeFiresOnlyOnRealChanges) {
    TFont f;
    int changes = 0;
    f.OnChange = [&] { ++changes; };
    f.SetColor(f.Color());
    f.SetHeight(-12);
    f.SetName("Segoe UI");
    EXPECT_EQ(changes, 0);
    f.SetColor(RGB(1, 2, 3));
    f.SetHeight(-14);
    EXPECT_EQ(changes, 2);
    TFont g;
    g.SetStyle(std::uint8_t(TFontStyle::Bold));
    f.Assign(g);
    EXPECT_EQ(changes, 3); // one for the whole assignment
    EXPECT_EQ(f.Height(), -12);
    EXPECT_EQ(f.Style(), std::uint8_t(TFontStyle::Bold));
    EXPECT_TRUE(f.OnChange); // the owner's binding stays
}

TEST(Text, WidthIsTheSumOfCharacterWidths) {
    Surface s(1, 1);
    const String samples[] = {u"Buy", u"Sell 0.01", u"Программа уже запущена", u"a\U0001F600b",
                              u"1.23456"};
    for (const String& t : samples) {
        int sum = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] >= 0xD800 && t[i] < 0xDC00) { // a pair measures as one character
                sum += s.C.TextWidth(t.substr(i, 2));
                ++i;
            } else {
                sum += s.C.TextWidth(t.substr(i, 1));
            }
        }
        EXPECT_EQ(s.C.TextWidth(t), sum);
        EXPECT_EQ(s.C.TextWidth(t + t), 2 * sum);
        EXPECT_GT(sum, 0);
    }
    EXPECT_EQ(s.C.TextWidth(u""), 0);
    // A lone surrogate measures as the replacement character, not as garbage.
    EXPECT_EQ(s.C.TextWidth(String(1, char16_t(0xD800))), s.C.TextWidth(u"\uFFFD"));
    EXPECT_EQ(s.C.TextWidth(String(1, char16_t(0xDC00)) + u"x"), s.C.TextWidth(u"\uFFFDx"));
}

TEST(Text, SolidBrushTextOutFillsExactlyTheCell) {
    Surface s(80, 30);
    s.C.Brush.SetColor(clWhite);
    s.C.Font.SetColor(clBlack);
    const String t = u"Buy";
    const int w = s.C.TextWidth(t), h = s.C.TextHeight(t);
    s.C.TextOut(5, 4, t);
    bool ink = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool cell = x >= 5 && x < 5 + w && y >= 4 && y < 4 + h;
            if (!cell) {
                EXPECT_EQ(s.At(x, y), kBack) << x << "," << y;
            } else {
                ink |= s.At(x, y) != clWhite;
            }
        }
    EXPECT_TRUE(ink);
    EXPECT_EQ(s.C.PenPos(), (TPoint{5 + w, 4}));
}

// Text wider than its rectangle: nothing lands outside it. A solid brush fills the whole
// rectangle; a clear one leaves everything but the glyphs alone.
TEST(Text, TextRectClipsWithSolidAndClearBrush) {
    for (bool solid : {true, false}) {
        SCOPED_TRACE(solid ? "solid" : "clear");
        Surface s(60, 30);
        const TRect r{10, 5, 30, 20};
        if (solid)
            s.C.Brush.SetColor(clWhite);
        else
            s.C.Brush.Style = TBrushStyle::bsClear;
        s.C.Font.SetColor(RGB(255, 0, 0));
        s.C.TextRect(r, 4, 3, u"WWWWWWWW");
        int inkInside = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) {
                const TColor c = s.At(x, y);
                if (!r.Contains({x, y})) {
                    EXPECT_EQ(c, kBack) << x << "," << y;
                    continue;
                }
                const TColor bg = solid ? clWhite : kBack;
                if (c != bg) {
                    ++inkInside;
                    // A blend of red over the background: red never drops, the rest never rises.
                    EXPECT_GE(GetRValue(c), GetRValue(bg));
                    EXPECT_LE(GetGValue(c), GetGValue(bg));
                    EXPECT_LE(GetBValue(c), GetBValue(bg));
                }
            }
        EXPECT_GT(inkInside, 20);
    }
}

TEST(Text, AntialiasingBlendsTheFontColourOverTheTarget) {
    Surface s(40, 20);
    for (auto& p : s.Bmp.Pixels)
        p = 0x000000;
    s.C.Brush.Style = TBrushStyle::bsClear;
    s.C.Font.SetColor(RGB(0, 200, 0));
    s.C.TextOut(2, 2, u"Hill");
    bool full = false, partial = false;
    for (auto p : s.Bmp.Pixels) {
        EXPECT_EQ(p & 0xFF00FFu, 0u); // only green ever appears
        const unsigned g = (p >> 8) & 0xFF;
        EXPECT_LE(g, 200u);
        full |= g >= 150; // stems are (nearly) solid ink
        partial |= g > 0 && g < 200;
    }
    EXPECT_TRUE(full);
    EXPECT_TRUE(partial);
}

TEST(Text, TextRectHonoursOriginAndCanvasClip) {
    Surface s(60, 30);
    s.C.SetOrigin({20, 10});
    s.C.SetClipRect({20, 10, 30, 30});
    s.C.Brush.SetColor(clWhite);
    s.C.TextRect({0, 0, 30, 15}, 0, 0, u"Sell");
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool in = x >= 20 && x < 30 && y >= 10 && y < 25;
            if (!in) {
                EXPECT_EQ(s.At(x, y), kBack) << x << "," << y;
            }
        }
    EXPECT_NE(s.At(25, 20), kBack);
}

} // namespace
} // namespace vor
