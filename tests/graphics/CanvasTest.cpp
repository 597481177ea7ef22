// Pixel rules of the canvas: what the flat controls and the panel's lines rely on.
#include "platform/graphics/Graphics.h"
#include "tests/graphics/Surface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace vor {
namespace {

using test::kBack;
constexpr TColor kPen = RGB(200, 10, 10);
constexpr TColor kFill = RGB(10, 10, 200);

// The test surface with a pen and a brush of colours the background never has.
struct Surface : test::Surface {
    Surface(int w, int h) : test::Surface(w, h) {
        C.Pen.Color = kPen;
        C.Brush.SetColor(kFill);
    }
};

TEST(Canvas, RectangleOutlinesOutermostPixelsAndFillsInside) {
    struct Case {
        const char* name;
        TBrushStyle brush;
        TPenStyle pen;
    };
    for (const Case& c : {Case{"solid", TBrushStyle::bsSolid, TPenStyle::psSolid},
                          Case{"clear brush", TBrushStyle::bsClear, TPenStyle::psSolid},
                          Case{"clear pen", TBrushStyle::bsSolid, TPenStyle::psClear}}) {
        SCOPED_TRACE(c.name);
        Surface s(12, 10);
        s.C.Brush.Style = c.brush;
        s.C.Pen.Style = c.pen;
        s.C.Rectangle(2, 2, 9, 7); // columns 2..8, rows 2..6
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool in = x >= 2 && x < 9 && y >= 2 && y < 7;
                const bool edge = in && (x == 2 || x == 8 || y == 2 || y == 6);
                TColor want = kBack;
                if (c.pen == TPenStyle::psSolid) {
                    if (edge)
                        want = kPen;
                    else if (in && c.brush == TBrushStyle::bsSolid)
                        want = kFill;
                } else if (x >= 2 && x < 8 && y >= 2 && y < 6) {
                    want = kFill; // no outline: one pixel less to the right and below
                }
                EXPECT_EQ(s.At(x, y), want) << x << "," << y;
            }
    }
}

TEST(Canvas, FillRectIsExclusiveAndClearBrushFillsNothing) {
    Surface s(6, 6);
    s.C.FillRect({1, 1, 3, 4});
    EXPECT_EQ(s.Painted(),
              (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}));
    Surface t(6, 6);
    t.C.Brush.Style = TBrushStyle::bsClear;
    t.C.FillRect({0, 0, 6, 6});
    EXPECT_TRUE(t.Painted().empty());
}

TEST(Canvas, LineToLeavesOutItsEndPoint) {
    using Pixels = std::set<std::pair<int, int>>;
    struct Case {
        TPoint from, to;
        Pixels want;
    };
    const Case cases[] = {
        {{8, 34}, {124, 34}, {}}, // the panel's separators: 8..123, filled below
        {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {{5, 1}, {1, 1}, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {{2, 0}, {2, 3}, {{2, 0}, {2, 1}, {2, 2}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
        {{3, 0}, {0, 3}, {{3, 0}, {2, 1}, {1, 2}}},
        {{4, 4}, {4, 4}, {}},
    };
    for (const Case& c : cases) {
        Surface s(130, 40);
        s.C.MoveTo(c.from.X, c.from.Y);
        s.C.LineTo(c.to.X, c.to.Y);
        Pixels want = c.want;
        if (c.from.Y == 34)
            for (int x = 8; x <= 123; ++x)
                want.insert({x, 34});
        EXPECT_EQ(s.Painted(), want)
            << c.from.X << "," << c.from.Y << " -> " << c.to.X << "," << c.to.Y;
        EXPECT_EQ(s.C.PenPos(), c.to);
    }
}

// The check box's mark: a 2-pixel pen from (5,5) to (11,11) and from (11,5) to (5,11). A wide
// pen fills the line's outline with round ends, end points included: each diagonal takes the
// pixels within one pixel of it, three across a row (five where the two cross), and the mark
// is symmetric about the box's middle pixel (8, 8), columns and rows 5 to 11.
TEST(Canvas, WidthTwoCrossOfTheCheckBox) {
    Surface s(17, 17);
    s.C.Pen.Width = 2;
    s.C.MoveTo(5, 5);
    s.C.LineTo(11, 11);
    s.C.MoveTo(11, 5);
    s.C.LineTo(5, 11);
    EXPECT_EQ(s.C.PenPos(), (TPoint{5, 11}));
    const char* const want[] = {
        // 3456789012345  columns 3..13, the box's inside
        "...........", // row 3
        "...........", // row 4
        "..XX...XX..", // row 5
        "..XXX.XXX..", // row 6
        "...XXXXX...", // row 7
        "....XXX....", // row 8
        "...XXXXX...", // row 9
        "..XXX.XXX..", // row 10
        "..XX...XX..", // row 11
        "...........", // row 12
        "...........", // row 13
    };
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            if (want[y][x] == 'X') expected.insert({3 + x, 3 + y});
    EXPECT_EQ(s.Painted(), expected);
    for (auto [x, y] : expected) { // mirrored either way, it is the same mark
        EXPECT_TRUE(expected.count({16 - x, y}));
        EXPECT_TRUE(expected.count({x, 16 - y}));
    }
}

// Straight wide lines are Width pixels thick, the extra row above (or column left of) the pen's
// row, as a filled shape takes its top and left edges; both end points are drawn.
TEST(Canvas, WidthTwoStraightLinesAreTwoPixelsThick) {
    using Pixels = std::set<std::pair<int, int>>;
    struct Case {
        TPoint from, to;
        Pixels want;
    };
    const Case cases[] = {
        {{1, 2}, {4, 2}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {{4, 2}, {1, 2}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {{3, 1}, {3, 3}, {{2, 1}, {3, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}}},
        {{3, 3}, {3, 3}, {{3, 3}}}, // a dot: the round end's one centre
        // Far beyond the surface on both sides: only what shows is worked out, and it shows.
        {{-100000000, 5},
         {100000000, 5},
         {{0, 4},
          {1, 4},
          {2, 4},
          {3, 4},
          {4, 4},
          {5, 4},
          {6, 4},
          {7, 4},
          {0, 5},
          {1, 5},
          {2, 5},
          {3, 5},
          {4, 5},
          {5, 5},
          {6, 5},
          {7, 5}}},
        {{-1000000000, 5}, {1000000000, 5}, {}}, // past where coordinates go: nothing
    };
    for (const Case& c : cases) {
        Surface s(8, 6);
        s.C.Pen.Width = 2;
        s.C.MoveTo(c.from.X, c.from.Y);
        s.C.LineTo(c.to.X, c.to.Y);
        EXPECT_EQ(s.Painted(), c.want)
            << c.from.X << "," << c.from.Y << " -> " << c.to.X << "," << c.to.Y;
    }
}

TEST(Canvas, ClearPenDrawsNoLineButMovesThePen) {
    Surface s(8, 8);
    s.C.Pen.Style = TPenStyle::psClear;
    s.C.MoveTo(0, 0);
    s.C.LineTo(7, 7);
    EXPECT_TRUE(s.Painted().empty());
    EXPECT_EQ(s.C.PenPos(), (TPoint{7, 7}));
}

TEST(Canvas, OriginAndClipLimitEveryDrawing) {
    Surface s(30, 20);
    s.C.SetOrigin({10, 5});
    s.C.SetClipRect({10, 5, 20, 10});
    s.C.FillRect({-100, -100, 100, 100});
    s.C.SetPixel(0, 0, clWhite);
    s.C.MoveTo(-5, 2);
    s.C.LineTo(40, 2);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool in = x >= 10 && x < 20 && y >= 5 && y < 10;
            if (!in) {
                EXPECT_EQ(s.At(x, y), kBack) << x << "," << y;
            }
        }
    EXPECT_EQ(s.At(10, 5), clWhite);
    EXPECT_EQ(s.C.GetPixel(0, 0), clWhite); // origin-relative
    EXPECT_EQ(s.At(15, 7), kPen);
    EXPECT_EQ(s.C.GetPixel(-11, 0), -1); // outside the bitmap
    s.C.ResetClip();
    s.C.SetOrigin({});
    s.C.SetPixel(0, 0, clWhite);
    EXPECT_EQ(s.At(0, 0), clWhite);
    EXPECT_EQ(s.C.ClipRect(), (TRect{0, 0, 30, 20}));
}

// Drawing code that keeps the canvas's state hands on the pen, brush, font, origin and clip it
// found; a canvas without a clip of its own goes on following its bitmap's size.
TEST(Canvas, StateKeptForAScopeComesBackWhenItEnds) {
    Surface s(30, 20);
    s.C.Font.SetColor(kPen);
    s.C.SetOrigin({2, 1});
    {
        const TCanvasState keep(s.C);
        s.C.Pen = {clWhite, 2, TPenStyle::psClear};
        s.C.Brush.Style = TBrushStyle::bsClear;
        s.C.Font.SetColor(clWhite);
        s.C.Font.SetHeight(-20);
        s.C.SetOrigin({});
        s.C.SetClipRect({0, 0, 5, 5});
    }
    EXPECT_EQ(s.C.Pen.Color, kPen);
    EXPECT_EQ(s.C.Pen.Width, 1);
    EXPECT_EQ(s.C.Pen.Style, TPenStyle::psSolid);
    EXPECT_EQ(s.C.Brush.Color, kFill);
    EXPECT_EQ(s.C.Brush.Style, TBrushStyle::bsSolid);
    EXPECT_EQ(s.C.Font.Color(), kPen);
    EXPECT_EQ(s.C.Font.Height(), TFont().Height());
    EXPECT_EQ(s.C.Origin(), (TPoint{2, 1}));
    s.Bmp.SetSize(40, 30);
    EXPECT_EQ(s.C.ClipRect(), (TRect{0, 0, 40, 30}));

    s.C.SetClipRect({3, 3, 9, 9});
    {
        const TCanvasState keep(s.C);
        s.C.ResetClip();
    }
    EXPECT_EQ(s.C.ClipRect(), (TRect{3, 3, 9, 9}));
}

TEST(Canvas, IconIsDrawnThroughItsMask) {
    TIcon icon(3, 2);
    icon.SetPixel(0, 0, RGB(0x5F, 0x5F, 0x5F));
    icon.SetPixel(2, 1, RGB(0xA0, 0xA0, 0xA0));
    Surface s(6, 5);
    s.C.Draw(2, 1, icon);
    EXPECT_EQ(s.Painted(), (std::set<std::pair<int, int>>{{2, 1}, {4, 2}}));
    EXPECT_EQ(s.At(2, 1), RGB(0x5F, 0x5F, 0x5F));
    EXPECT_EQ(s.At(4, 2), RGB(0xA0, 0xA0, 0xA0));
    // Partly off the surface: the visible part is drawn, nothing wraps around.
    Surface t(3, 3);
    t.C.Draw(-2, 1, icon);
    EXPECT_EQ(t.Painted(), (std::set<std::pair<int, int>>{{0, 2}}));
    // A picture holds a copy.
    TPicture pic;
    pic.SetGraphic(std::make_unique<TIcon>(icon));
    TPicture other;
    other.Assign(pic);
    ASSERT_TRUE(other.HasGraphic());
    EXPECT_TRUE(static_cast<TIcon*>(other.Graphic())->Opaque(2, 1));
    EXPECT_FALSE(static_cast<TIcon*>(other.Graphic())->Opaque(1, 1));
}

TEST(Canvas, CopyFromCopiesAndClips) {
    TBitmap src(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            src.ScanLine(y)[x] = std::uint32_t(0x100 * y + x + 1);
    Surface s(5, 5);
    s.C.CopyFrom(3, 2, src, {1, 0, 4, 3}); // 3x3 block, clipped to columns 3..4
    EXPECT_EQ(s.Bmp.ScanLine(2)[3], 0x002u);
    EXPECT_EQ(s.Bmp.ScanLine(2)[4], 0x003u);
    EXPECT_EQ(s.Bmp.ScanLine(4)[4], 0x203u);
    EXPECT_EQ(s.Painted().size(), 6u);
}

// Each pixel of the destination takes the source pixel that lands on it, where that pixel lies
// in the source rectangle and in the source; every other pixel, and whatever lies between the
// rows of an image whose rows are longer than its width, stays as it was.
TEST(Bitmap, CopyPixelsClipsToTheSourceAndToTheDestination) {
    constexpr int kW = 5, kH = 4;
    TBitmap src(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            src.ScanLine(y)[x] = std::uint32_t(0x100 * (y + 1) + x + 1);
    constexpr std::uint32_t kUntouched = 0xABCDEF;
    struct Case {
        const char* name;
        int dx, dy;
        TRect srcRect;
    } cases[] = {
        {"inside", 1, 1, {1, 1, 3, 3}},
        {"source rectangle beyond the source", 0, 0, {-2, -1, 7, 6}},
        {"destination off its left and top", -2, -1, {0, 0, 5, 4}},
        {"destination off its right and bottom", 3, 2, {0, 0, 5, 4}},
        {"nothing lands", 6, 0, {0, 0, 5, 4}},
        {"empty rectangle", 0, 0, {2, 2, 2, 4}},
    };
    for (const Case& c : cases) {
        // A destination of 5 x 4 pixels in rows of 7.
        constexpr std::size_t kStride = 7;
        std::vector<std::uint32_t> memory(kStride * kH, kUntouched);
        CopyPixels(TPixelRows{memory.data(), kStride, kW, kH}, c.dx, c.dy, src, c.srcRect);
        const TRect from = Intersect(c.srcRect, {0, 0, kW, kH});
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < int(kStride); ++x) {
                const int sx = x - c.dx + c.srcRect.Left, sy = y - c.dy + c.srcRect.Top;
                const bool lands = x < kW && from.Contains({sx, sy});
                ASSERT_EQ(memory[std::size_t(y) * kStride + std::size_t(x)],
                          lands ? src.ScanLine(sy)[sx] : kUntouched)
                    << c.name << " at " << x << "," << y;
            }
    }
}

TEST(Bitmap, ResizeKeepsTopLeftContent) {
    TBitmap b(3, 2);
    b.ScanLine(1)[2] = 0x123456;
    b.SetSize(5, 4);
    EXPECT_EQ(b.ScanLine(1)[2], 0x123456u);
    b.SetSize(2, 2);
    b.SetSize(3, 2);
    EXPECT_NE(b.ScanLine(1)[2], 0x123456u);
    TBitmap p(3, 3, TPixelFormat::pf8bit);
    EXPECT_EQ(p.Indices.size(), 9u);
    EXPECT_EQ(p.Palette.size(), 256u);
    p.IndexLine(2)[1] = 7;
    p.SetSize(2, 4);
    EXPECT_EQ(p.IndexLine(2)[1], 7);
}

long ResidentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The panel makes a screen-sized capture bitmap at start; it must cost no resident memory
// until something is drawn on it. New pixels read as 0.
TEST(Bitmap, LargeBitmapStaysOffResidentMemoryUntilUsed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators may touch what they hand out";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "sanitizer allocators may touch what they hand out";
#endif
#endif
    const long before = ResidentKb();
    TBitmap big;
    big.SetWidth(4096);
    big.SetHeight(4096); // 64 MiB of pixels
    const long after = ResidentKb();
    EXPECT_LT(after - before, 4096) << "kB resident for an untouched bitmap";
    EXPECT_EQ(big.ScanLine(4095)[4095], 0u);
    EXPECT_EQ(big.ScanLine(2000)[17], 0u);
}

TEST(Bitmap, GrownAreaIsZeroAfterShrinking) {
    TBitmap b(4, 4);
    for (auto& p : b.Pixels)
        p = 0xFFFFFF;
    b.SetSize(2, 2);
    b.SetSize(4, 4);
    EXPECT_EQ(b.ScanLine(0)[0], 0xFFFFFFu);
    EXPECT_EQ(b.ScanLine(3)[3], 0u);
    EXPECT_EQ(b.ScanLine(0)[3], 0u);
    TBitmap p(3, 3, TPixelFormat::pf4bit);
    p.IndexLine(2)[2] = 9;
    p.SetSize(1, 1);
    p.SetSize(3, 3);
    EXPECT_EQ(p.IndexLine(2)[2], 0);
}

} // namespace
} // namespace vor
