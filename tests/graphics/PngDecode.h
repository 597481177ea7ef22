/*
 * Decodes an in-memory PNG through libpng's simplified API into 8-bit RGB and packs each pixel as
 * 0x00RRGGBB, row by row. Width and height come back through the out parameters. If libpng fails,
 * a non-fatal test failure is recorded and the vector comes back empty.
 */
#pragma once
// Reads a PNG file back with libpng (tests only).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vor::testing {

// Decodes with libpng into 0x00RRGGBB pixels.
inline std::vector<std::uint32_t> DecodeWithLibpng(const std::vector<std::uint8_t>& file, int& w,
                                                   int& h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) {
        ADD_FAILURE() << "libpng: " << img.message;
        return {};
    }
    // The format is set only after the header is read, so libpng converts whatever colour type the
    // file stores into three bytes a pixel.
    img.format = PNG_FORMAT_RGB;
    w = int(img.width);
    h = int(img.height);
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << img.message;
        png_image_free(&img);
        return {};
    }
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = (std::uint32_t(rgb[3 * i]) << 16) | (std::uint32_t(rgb[3 * i + 1]) << 8) |
                rgb[3 * i + 2];
    return px;
}

} // namespace vor::testing
