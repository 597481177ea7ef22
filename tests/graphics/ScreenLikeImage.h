#pragma once
// A picture that compresses like a real desktop: flat window areas and frames, rows of
// text-like strokes, a gradient and a photo-like noisy patch. Deterministic for a seed.
#include "platform/graphics/Graphics.h"

#include <cstdint>

namespace vor::testing {

inline std::uint32_t NextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Fills a truecolour bitmap, or the indices of a palette bitmap (index = colour mod depth).
inline void FillScreenLike(TBitmap& bmp, std::uint32_t seed = 12345) {
    const int w = bmp.Width(), h = bmp.Height();
    const bool palette = BitsPerPixel(bmp.PixelFormat()) <= 8;
    const std::uint32_t levels = palette ? (1u << BitsPerPixel(bmp.PixelFormat())) : 0;
    std::uint32_t rnd = seed | 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t c;
            if (y < 28) {
                c = 0x2B2B2B; // a panel bar
            } else if (x > w * 2 / 3 && y > h / 2) {
                c = NextRandom(rnd) & 0xFFFFFF; // a photo: noise
                c = (c & 0xF0F0F0) | ((x * 255 / (w ? w : 1)) & 0x0F);
            } else if (x % 400 < 2 || y % 300 < 2) {
                c = 0xA0A0A0; // window frames
            } else if ((y % 18) >= 5 && (y % 18) < 14 && (x % 400) > 20 && (x % 400) < 360) {
                // text: short strokes in dark grey on white, word gaps
                const std::uint32_t r = NextRandom(rnd);
                const bool ink = ((x / 7 + y / 18) % 6 != 0) && (r % 5 < 2);
                c = ink ? 0x202020 + (r >> 28) * 0x080808 : 0xFFFFFF;
            } else if (x < w / 3) {
                c = 0xF0F0F0;
            } else {
                c = (std::uint32_t(y * 255 / (h ? h : 1)) << 8) | 0x400000 | 0x80; // gradient
            }
            if (palette)
                bmp.IndexLine(y)[x] = std::uint8_t(((c >> 16) + (c >> 8) + c) % levels);
            else
                bmp.ScanLine(y)[x] = c;
        }
    }
}

} // namespace vor::testing
