// Fonts and text: family resolution, metrics, widths, clipping and blending.
#include "platform/graphics/FontFace.h"
#include "platform/graphics/Graphics.h"
#include "tests/graphics/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vor {
namespace {

using test::kBack;
using test::Surface;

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

// Widths are the rounded sum of the designed fractional advances: a string measures within
// a pixel of its parts, and widths of growing prefixes never shrink (the edit control places
// its caret and selection by prefix widths).
TEST(Text, WidthIsWithinAPixelOfTheSumOfItsParts) {
    Surface s(1, 1);
    s.C.Font.SetName("Cantarell");
    const String samples[] = {u"Buy",          u"Sell 0.01", u"Программа уже запущена",
                              u"a\U0001F600b", u"1.23456",   u"Pause on new bar",
                              u"0,00000"};
    for (const String& t : samples) {
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        int sum = 0, prev = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::size_t len = t[i] >= 0xD800 && t[i] < 0xDC00 ? 2 : 1; // a pair is one
            const int w = s.C.TextWidth(t.substr(i, len));
            const int prefix = s.C.TextWidth(t.substr(0, i + len));
            EXPECT_GT(w, 0);
            EXPECT_GE(prefix, prev);
            EXPECT_NEAR(prefix - prev, w, 1); // each step is the character, give or take rounding
            sum += w;
            prev = prefix;
            i += len - 1;
        }
        const int whole = s.C.TextWidth(t);
        EXPECT_EQ(whole, prev);
        // One rounding for the whole string: never more than half a pixel per character away
        // from the sum of the characters measured alone.
        EXPECT_LE(std::abs(whole - sum) * 2, int(t.size()));
        for (std::size_t cut = 0; cut <= t.size(); ++cut) {
            if (cut > 0 && t[cut - 1] >= 0xD800 && t[cut - 1] < 0xDC00) continue; // inside a pair
            const int a = s.C.TextWidth(t.substr(0, cut)), b = s.C.TextWidth(t.substr(cut));
            EXPECT_NEAR(whole, a + b, 1) << "cut at " << cut;
        }
        EXPECT_NEAR(s.C.TextWidth(t + t), 2 * whole, 1);
    }
    EXPECT_EQ(s.C.TextWidth(u""), 0);
    // A lone surrogate measures as the replacement character, not as garbage.
    EXPECT_EQ(s.C.TextWidth(String(1, char16_t(0xD800))), s.C.TextWidth(u"\uFFFD"));
    EXPECT_EQ(s.C.TextWidth(String(1, char16_t(0xDC00)) + u"x"), s.C.TextWidth(u"\uFFFDx"));
}

// The boundaries of a line come from one layout: each is the width of the prefix before it,
// and a stretch between two of them is not always the width of its characters measured alone
// (which is why an edit takes its caret and highlight from here).
TEST(Text, BoundariesAreThePrefixWidthsOfOneLayout) {
    Surface s(1, 1);
    s.C.Font.SetName("Cantarell");
    int differing = 0;
    for (const String& t : {String(u"1234,5678"), String(u"Sell 0,01 lot"), String(u"0,0156"),
                            String(u"a\U0001F600b"), String(u"")}) {
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        const std::vector<int> x = s.C.TextBoundaries(t);
        ASSERT_EQ(x.size(), t.size() + 1);
        const auto insidePair = [&t](std::size_t p) {
            return p > 0 && t[p - 1] >= 0xD800 && t[p - 1] < 0xDC00;
        };
        for (std::size_t p = 0; p <= t.size(); ++p) {
            EXPECT_EQ(x[p], insidePair(p) ? x[p - 1] : s.C.TextWidth(t.substr(0, p))) << p;
            for (std::size_t q = p; q <= t.size(); ++q)
                if (!insidePair(p) && !insidePair(q))
                    differing += x[q] - x[p] != s.C.TextWidth(t.substr(p, q - p));
        }
    }
    EXPECT_GT(differing, 0); // else this font would not show why one layout is needed
}

// The horizontal ink centre of each character of t drawn white on black with TextOut at
// (x, 2) in Cantarell: the line's ink less the ink of the line without its last character,
// prefix by prefix, weighted by coverage and taken at pixel centres. Characters of the Basic
// Multilingual Plane only.
std::vector<double> InkCentres(const String& t, int x) {
    std::vector<double> centres;
    std::vector<long> before(200, 0);
    for (std::size_t n = 1; n <= t.size(); ++n) {
        Surface s(200, 20);
        for (auto& p : s.Bmp.Pixels)
            p = 0;
        s.C.Font.SetName("Cantarell");
        s.C.Font.SetColor(clWhite);
        s.C.Brush.Style = TBrushStyle::bsClear;
        s.C.TextOut(x, 2, t.substr(0, n));
        std::vector<long> cols(200, 0);
        for (int y = 0; y < 20; ++y)
            for (int c = 0; c < 200; ++c)
                cols[c] += long(s.Bmp.ScanLine(y)[c] & 0xFF);
        double sum = 0, moment = 0;
        for (int c = 0; c < 200; ++c) {
            const long w = std::max(0L, cols[c] - before[c]);
            sum += double(w);
            moment += double(w) * (c + 0.5);
        }
        centres.push_back(sum > 0 ? moment / sum : -1);
        before = cols;
    }
    return centres;
}

// Each glyph of a line lands at its fractional pen position, the designed advances of the
// characters before it, to the nearest quarter pixel: its ink centre sits where the ink
// centre of the character drawn alone at a whole pixel would sit moved to that position.
// Snapping each glyph to the whole pixel misses by up to half a pixel.
TEST(Text, GlyphsLandAtTheirFractionalPenPositions) {
    const String samples[] = {u"Pending orders", u"Breakeven", u"Save screen", u"0,00000",
                              u"Модификация"};
    Surface probe(1, 1);
    probe.C.Font.SetName("Cantarell");
    ASSERT_EQ(probe.C.Font.Face().FamilyName(), "Cantarell") << "fonts-cantarell is not installed";
    FontFace& face = probe.C.Font.Face();
    for (const String& t : samples) {
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        const int x = 3;
        const std::vector<double> line = InkCentres(t, x);
        std::int64_t pen64 = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double alone = InkCentres(t.substr(i, 1), 0)[0];
            if (t[i] != u' ') {
                ASSERT_GE(alone, 0) << "no ink for character " << i;
                EXPECT_NEAR(line[i], x + pen64 / 64.0 + alone, 0.25) << "character " << i;
            }
            pen64 += face.GetGlyph(t[i]).Advance64;
        }
        Surface s(200, 20);
        s.C.Font.SetName("Cantarell");
        s.C.Brush.Style = TBrushStyle::bsClear;
        s.C.TextOut(x, 2, t);
        EXPECT_EQ(s.C.PenPos().X, x + s.C.TextWidth(t)); // the pen ends on the rounded width
    }
}

// A run of one letter is evenly spaced: the distance between neighbouring glyphs' ink centres
// varies by well under a pixel (whole-pixel snapping makes it vary by a whole one).
TEST(Text, RepeatedLettersAreEvenlySpaced) {
    for (const String t : {u"iiiiiiiiii", u"nnnnnnnnnn", u"eeeeeeeeee"}) {
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        for (int x : {3, 4}) {
            const std::vector<double> c = InkCentres(t, x);
            double lo = 1e9, hi = -1e9;
            for (std::size_t i = 1; i < c.size(); ++i) {
                lo = std::min(lo, c[i] - c[i - 1]);
                hi = std::max(hi, c[i] - c[i - 1]);
            }
            EXPECT_LE(hi - lo, 0.3) << "gaps from " << lo << " to " << hi;
        }
    }
}

// With Cantarell at 12 px (the panel's "Segoe UI" is missing on Linux) every caption of the
// panel shows whole: its ink stays within the pixels its control leaves it. Check boxes
// draw the caption from x = 19 of the box; buttons centre it inside their 1-pixel border.
TEST(Text, PanelCaptionsFitTheirControls) {
    struct Row {
        const char16_t* Caption;
        int Designed; // the rounded sum of the font's designed advances
        int Room;     // pixels the control leaves to the caption
        bool Centred; // a button's caption; a check box's starts at the left of its room
    };
    const Row rows[] = {
        {u"Pending orders", 81, 100 - 19, false},
        {u"Save screen", 63, 81 - 19, false},
        {u"Pause on new bar", 93, 113 - 19, false},
        {u"Buy", 20, 58 - 2, true},
        {u"Sell", 20, 58 - 2, true},
        {u"Modify", 37, 118 - 2, true},
        {u"Close", 30, 118 - 2, true},
        {u"Delete", 35, 118 - 2, true},
    };
    for (const Row& r : rows) {
        const String t = r.Caption;
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        Surface s(160, 20);
        for (auto& p : s.Bmp.Pixels)
            p = 0;
        s.C.Font.SetName("Cantarell"); // where the panel's "Segoe UI" lands on Linux
        s.C.Font.SetHeight(-12);
        ASSERT_EQ(s.C.Font.Face().FamilyName(), "Cantarell") << "fonts-cantarell is not installed";
        s.C.Font.SetColor(clWhite);
        s.C.Brush.Style = TBrushStyle::bsClear;
        EXPECT_EQ(s.C.TextWidth(t), r.Designed);
        const int x0 = 10 + (r.Centred ? (r.Room - r.Designed) / 2 : 0);
        s.C.TextOut(x0, 2, t);
        int first = 160, last = -1; // ink columns, counted from the left of the room
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 160; ++x)
                if (s.Bmp.ScanLine(y)[x] != 0) {
                    first = std::min(first, x - 10);
                    last = std::max(last, x - 10);
                }
        ASSERT_GE(last, 0) << "no ink";
        EXPECT_GE(first, 0);
        EXPECT_LT(last, r.Room);
    }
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
