#pragma once
// A PNG image made from a bitmap and written to a file. Truecolour (colour type 2, 8 bits per
// sample, no alpha) for bitmaps of 16 bits per pixel or more; a palette image with the
// bitmap's depth (1, 4 or 8 bits) and palette below that. No interlace, every row filtered
// with Sub, deflate at level 7, IDAT chunks of 65535 bytes (the last shorter), and only the
// chunks IHDR, PLTE (palette images), IDAT and IEND.
#include "platform/graphics/Graphics.h"
#include "platform/sys/Strings.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace vor {

class TPngImage {
  public:
    TPngImage();
    ~TPngImage();
    TPngImage(const TPngImage&) = delete;
    TPngImage& operator=(const TPngImage&) = delete;

    // Takes the bitmap's whole content at its size and compresses it. Buffers and deflate
    // states are kept between calls, so repeated captures of one size allocate nothing new.
    void Assign(const TBitmap& bmp);

    // Writes the image to path, creating or replacing the file: through a temporary file that
    // is renamed over path, so path never holds a partial file, or in place where the folder
    // takes no new file. A write-protected picture is not replaced. Raises EFCreateError
    // "Cannot create file "<path>". <reason>" on failure.
    void SaveToFile(const String& path);

    // The whole file as SaveToFile writes it.
    const std::vector<std::uint8_t>& Bytes();

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }

    // How many threads compress the image data (in independent pieces joined into one zlib
    // stream). 0, the default, takes one per core for large images and 1 for small ones.
    void SetThreads(int threads) { FThreads = threads < 0 ? 0 : threads; }

    struct Piece;

  private:
    int ThreadCount() const;
    int PieceCount(int threads) const;
    int FWidth = 0, FHeight = 0;
    int FBitDepth = 8;
    int FColorType = 2;
    int FThreads = 0;
    int FPieceCount = 0;                 // pieces of the last Assign
    std::vector<std::uint32_t> FPalette; // palette images: the PLTE entries, 0x00RRGGBB
    std::vector<std::unique_ptr<Piece>> FPieces;
    std::vector<std::uint8_t> FFile; // the assembled file, reused
    bool FFileValid = false;
};

// Reads a PNG file (any colour type or depth, through libpng) into bmp, which becomes a 32-bit
// bitmap of the picture's size; transparency is dropped. False, with bmp undefined, when the
// file holds no PNG that can be read.
bool ReadPngFile(std::FILE* file, TBitmap& bmp);

} // namespace vor
