// The README's picture is what the panel draws now, pixel for pixel.
#include "tests/graphics/PngDecode.h"
#include "tests/panel/PanelPicture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace vor {
namespace {

// The saved PNG is decoded with libpng and compared with a fresh drawing pixel by pixel. On
// failure it reports how many pixels differ and describes the first one.
TEST(PictureTest, TheReadmePictureIsWhatThePanelDrawsNow) {
    const std::string path = VORANDEL_SOURCE_DIR "/docs/panel.png";
    const std::string regenerate =
        "\nWhen the change of look is meant, draw the picture again with: scripts/picture.sh";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no " << path << regenerate;
    // The istreambuf_iterator pair reads every byte of the file, untouched, into the vector.
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    int w = 0, h = 0;
    // The decoder sets w and h and returns one 32-bit value per pixel, row by row. An empty result
    // means the bytes did not decode.
    const std::vector<std::uint32_t> saved = testing::DecodeWithLibpng(file, w, h);
    ASSERT_FALSE(saved.empty()) << path << " does not decode" << regenerate;

    TBitmap drawn;
    DrawReadmePicture(drawn);
    ASSERT_EQ(w, drawn.Width()) << "docs/panel.png has another size" << regenerate;
    ASSERT_EQ(h, drawn.Height()) << "docs/panel.png has another size" << regenerate;
    int differ = 0;
    std::ostringstream first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // saved is row-major with stride w. The index is widened to size_t before multiplying.
            const std::uint32_t want = drawn.ScanLine(y)[x], have = saved[std::size_t(y) * w + x];
            if (want == have) continue;
            // differ++ == 0 is true only at the first mismatch, so the message names one pixel
            // while the loop still counts them all.
            if (differ++ == 0)
                first << "first at " << x << "," << y << ": the file has #" << std::hex << have
                      << ", the panel draws #" << want;
        }
    EXPECT_EQ(differ, 0) << "docs/panel.png differs from what the panel draws now in " << differ
                         << " pixels, " << first.str() << regenerate;
}

} // namespace
} // namespace vor
