// Reading a PNG: libpng's simplified interface decodes straight into the bitmap's rows, so no
// other buffer of the picture's size is made.
#include "platform/graphics/PngImage.h"

#include <png.h>

#include <bit>

namespace vor {

bool ReadPngFile(std::FILE* file, TBitmap& bmp) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, file)) return false;
    // Four bytes a pixel that read as 0xAARRGGBB on this machine; the alpha byte is cleared.
    image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    bmp.SetPixelFormat(TPixelFormat::pf32bit);
    bmp.SetSize(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, bmp.Pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    for (std::uint32_t& pixel : bmp.Pixels)
        pixel &= 0xFFFFFF;
    return true;
}

} // namespace vor
