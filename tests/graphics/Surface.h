#pragma once
// A bitmap filled with a background colour of its own and the canvas on it, for pixel tests.
#include "platform/graphics/Graphics.h"

#include <set>
#include <utility>

namespace vor::test {

constexpr TColor kBack = RGB(1, 2, 3);

struct Surface {
    TBitmap Bmp;
    TCanvas& C;
    Surface(int w, int h) : Bmp(w, h), C(Bmp.Canvas()) {
        for (auto& p : Bmp.Pixels)
            p = ColorToPixel(kBack);
    }
    TColor At(int x, int y) const { return PixelToColor(Bmp.ScanLine(y)[x]); }
    // Every pixel that is not the background.
    std::set<std::pair<int, int>> Painted() const {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < Bmp.Height(); ++y)
            for (int x = 0; x < Bmp.Width(); ++x)
                if (At(x, y) != kBack) s.insert({x, y});
        return s;
    }
};

} // namespace vor::test
