// The PNG writer: decoded with libpng the file gives back the bitmap exactly, and its
// structure is what we promise (chunks, Sub on every row, IDAT sizes, CRCs, one zlib stream).
#include "platform/graphics/PngImage.h"
#include "platform/sys/SysUtils.h"
#include "tests/graphics/PngDecode.h"
#include "tests/graphics/ScreenLikeImage.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths, CRCs and IHDR
// fields.
std::uint32_t BE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

// One chunk: its four-letter type and its payload, without the length and CRC fields around them.
struct Chunk {
    std::string Type;
    Bytes Data;
};

// Splits a PNG file into chunks, checking the signature and every CRC on the way.
std::vector<Chunk> ReadChunks(const Bytes& file) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> out;
    EXPECT_GE(file.size(), 8u);
    EXPECT_EQ(std::memcmp(file.data(), sig, 8), 0);
    std::size_t pos = 8;
    // A chunk is 4 length bytes, 4 type bytes, the data and 4 CRC bytes, so 12 is the smallest
    // complete chunk. A shorter tail ends the loop and is caught by the position check after it.
    while (pos + 12 <= file.size()) {
        const std::uint32_t len = BE32(&file[pos]);
        if (pos + 12 + len > file.size()) {
            ADD_FAILURE() << "chunk runs past the end";
            break;
        }
        Chunk c{std::string(reinterpret_cast<const char*>(&file[pos + 4]), 4),
                Bytes(file.begin() + std::ptrdiff_t(pos + 8),
                      file.begin() + std::ptrdiff_t(pos + 8 + len))};
        // The CRC covers the type and the data but not the length, hence len + 4 bytes starting at
        // the type.
        const std::uint32_t crc = std::uint32_t(crc32(0, &file[pos + 4], len + 4));
        EXPECT_EQ(BE32(&file[pos + 8 + len]), crc) << "CRC of " << c.Type;
        out.push_back(std::move(c));
        pos += 12 + len;
    }
    EXPECT_EQ(pos, file.size()) << "bytes after the last chunk";
    return out;
}

// The colour the decoded file should show at (x, y). A truecolour bitmap gives its stored word. An
// index bitmap gives its palette entry, or black for an index past the palette.
std::uint32_t ExpectedPixel(const TBitmap& b, int x, int y) {
    if (BitsPerPixel(b.PixelFormat()) > 8) return b.ScanLine(y)[x];
    const std::uint8_t i = b.IndexLine(y)[x];
    return i < b.Palette.size() ? b.Palette[i] : 0;
}

// Checks the whole file against the bitmap it was made from.
void CheckFile(const Bytes& file, const TBitmap& bmp) {
    const int bits = BitsPerPixel(bmp.PixelFormat());
    // Formats of 8 bits or fewer must come out as PNG palette images, wider ones (16-bit included)
    // as 8-bit RGB.
    const bool palette = bits <= 8;
    const auto chunks = ReadChunks(file);
    ASSERT_GE(chunks.size(), 3u);

    // IHDR, PLTE only for a palette image, then only IDATs, then IEND.
    ASSERT_EQ(chunks.front().Type, "IHDR");
    const Bytes& ih = chunks.front().Data;
    ASSERT_EQ(ih.size(), 13u);
    EXPECT_EQ(int(BE32(&ih[0])), bmp.Width());
    EXPECT_EQ(int(BE32(&ih[4])), bmp.Height());
    // The IHDR fields are width, height, bit depth, colour type (3 palette, 2 RGB), then
    // compression, filter and interlace methods, all expected 0.
    EXPECT_EQ(ih[8], palette ? bits : 8);
    EXPECT_EQ(ih[9], palette ? 3 : 2);
    EXPECT_EQ(ih[10], 0);
    EXPECT_EQ(ih[11], 0);
    EXPECT_EQ(ih[12], 0);
    std::size_t i = 1;
    if (palette) {
        ASSERT_EQ(chunks[1].Type, "PLTE");
        EXPECT_EQ(chunks[1].Data.size() % 3, 0u);
        // Three bytes an entry and at most 2^bits entries: for 4 bits, 3 << 4 = 48 bytes.
        EXPECT_LE(chunks[1].Data.size(), 3u << bits);
        ++i;
    }
    Bytes stream;
    const std::size_t firstIdat = i;
    // All consecutive IDATs are joined, because the zlib stream may be split between them at any
    // byte.
    for (; i < chunks.size() && chunks[i].Type == "IDAT"; ++i)
        stream.insert(stream.end(), chunks[i].Data.begin(), chunks[i].Data.end());
    const std::size_t idats = i - firstIdat;
    ASSERT_GE(idats, 1u);
    // Every IDAT but the last must be exactly 65535 bytes, so each chunk is filled before the next
    // starts. The last holds the remainder, 1 to 65535 bytes.
    for (std::size_t k = firstIdat; k + 1 < i; ++k)
        EXPECT_EQ(chunks[k].Data.size(), 65535u) << "IDAT " << k - firstIdat;
    EXPECT_GT(chunks[i - 1].Data.size(), 0u);
    EXPECT_LE(chunks[i - 1].Data.size(), 65535u);
    // i is now past the IDAT run. Exactly one chunk may follow, and it must be IEND.
    ASSERT_EQ(i + 1, chunks.size()) << "a chunk other than IDAT after the first IDAT";
    EXPECT_EQ(chunks[i].Type, "IEND");
    EXPECT_TRUE(chunks[i].Data.empty());

    // One zlib stream (inflate checks the Adler-32); every row starts with filter type 1.
    const std::size_t rowBytes = (std::size_t(bmp.Width()) * (palette ? bits : 24) + 7) / 8;
    // One spare byte past the expected size lets an over-long stream show up as a larger
    // total_out, rather than stopping exactly at the buffer's end.
    Bytes raw((rowBytes + 1) * bmp.Height() + 1);
    z_stream zs{};
    ASSERT_EQ(inflateInit(&zs), Z_OK);
    zs.next_in = stream.data();
    zs.avail_in = uInt(stream.size());
    zs.next_out = raw.data();
    zs.avail_out = uInt(raw.size());
    // All input is given at once with Z_FINISH. Z_STREAM_END is returned only after the trailing
    // Adler-32 has matched.
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the zlib stream";
    EXPECT_EQ(zs.total_out, raw.size() - 1);
    inflateEnd(&zs);
    // Rows start every rowBytes + 1 bytes. Only the first row with a wrong filter type is
    // reported.
    for (int y = 0; y < bmp.Height(); ++y)
        if (raw[std::size_t(y) * (rowBytes + 1)] != 1) {
            ADD_FAILURE() << "row " << y << " filter " << int(raw[std::size_t(y) * (rowBytes + 1)]);
            break;
        }

    // libpng reads back exactly the bitmap's pixels.
    int w = 0, h = 0;
    const auto px = testing::DecodeWithLibpng(file, w, h);
    ASSERT_EQ(w, bmp.Width());
    ASSERT_EQ(h, bmp.Height());
    // At most five mismatching pixels are reported, so a wholly wrong image does not flood the
    // log.
    int bad = 0;
    for (int y = 0; y < h && bad < 5; ++y)
        for (int x = 0; x < w && bad < 5; ++x)
            if (px[std::size_t(y) * w + x] != ExpectedPixel(bmp, x, y)) {
                ++bad;
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                              << px[std::size_t(y) * w + x] << " != " << ExpectedPixel(bmp, x, y);
            }
}

// Overwrites each existing palette entry with a colour derived from the seed. The palette's size
// is left as the bitmap has it.
void MakePalette(TBitmap& b, std::uint32_t seed) {
    std::uint32_t r = seed;
    for (auto& c : b.Palette)
        c = testing::NextRandom(r) & 0xFFFFFF;
}

// One round-trip case: pixel format, size, and the value passed to SetThreads.
struct Case {
    TPixelFormat Format;
    int W, H;
    int Threads; // 0: the writer decides
};

class PngRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(PngRoundTrip, DecodesToTheBitmapsPixels) {
    const Case c = GetParam();
    TBitmap bmp(c.W, c.H, c.Format);
    // The seed depends on the size (13 x 7 gives 13 * 31 + 7 = 410), so each size gets its own
    // picture. Palette formats then get random colours, because FillScreenLike writes only
    // indices.
    testing::FillScreenLike(bmp, std::uint32_t(c.W * 31 + c.H));
    if (BitsPerPixel(c.Format) <= 8) MakePalette(bmp, 99);
    TPngImage png;
    png.SetThreads(c.Threads);
    png.Assign(bmp);
    CheckFile(png.Bytes(), bmp);
}

// Builds a name from bits per pixel, size and thread count. gtest needs these names unique within
// the suite, and the listed cases keep them so.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return "bpp" + std::to_string(BitsPerPixel(c.Format)) + "_" + std::to_string(c.W) + "x" +
           std::to_string(c.H) + "_t" + std::to_string(c.Threads);
}

// The sizes span a single pixel, a 13 x 7 image whose sub-byte rows end in a partly used byte, and
// a 1920 x 1080 frame large enough for several IDATs and pieces.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PngRoundTrip,
    ::testing::Values(
        Case{TPixelFormat::pf24bit, 1, 1, 0}, Case{TPixelFormat::pf32bit, 13, 7, 0},
        Case{TPixelFormat::pf24bit, 1920, 1080, 0}, Case{TPixelFormat::pf32bit, 1920, 1080, 1},
        Case{TPixelFormat::pf32bit, 1920, 1080, 3},
        Case{TPixelFormat::pf16bit, 13, 7, 2}, // more pieces than useful rows
        Case{TPixelFormat::pf8bit, 1, 1, 0}, Case{TPixelFormat::pf8bit, 13, 7, 0},
        Case{TPixelFormat::pf8bit, 1920, 1080, 0}, Case{TPixelFormat::pf8bit, 1920, 1080, 2},
        Case{TPixelFormat::pf4bit, 1, 1, 0}, Case{TPixelFormat::pf4bit, 13, 7, 0},
        Case{TPixelFormat::pf4bit, 1920, 1080, 0}, Case{TPixelFormat::pf1bit, 1, 1, 0},
        Case{TPixelFormat::pf1bit, 13, 7, 0}, Case{TPixelFormat::pf1bit, 1920, 1080, 0}),
    CaseName);

TEST(PngImage, PiecesOnThreadsGiveTheSameImageAsOnePiece) {
    TBitmap bmp(640, 480);
    testing::FillScreenLike(bmp);
    TPngImage one, many;
    one.SetThreads(1);
    many.SetThreads(4);
    one.Assign(bmp);
    many.Assign(bmp);
    int w1, h1, w2, h2;
    EXPECT_EQ(testing::DecodeWithLibpng(one.Bytes(), w1, h1),
              testing::DecodeWithLibpng(many.Bytes(), w2, h2));
    // Only the one-thread file is rebuilt byte for byte. The four-thread file needs only to decode
    // to the same pixels, checked above.
    const auto chunks = ReadChunks(one.Bytes());
    Bytes stream;
    for (const auto& c : chunks)
        if (c.Type == "IDAT") stream.insert(stream.end(), c.Data.begin(), c.Data.end());
    Bytes raw;
    // Applies the Sub filter by hand. Each byte is its channel minus the same channel of the pixel
    // to its left, modulo 256, with 0 before the first pixel. Red 0x20 after red 0x30 stores 0xF0.
    for (int y = 0; y < 480; ++y) {
        raw.push_back(1);
        std::uint32_t prev = 0;
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t p = bmp.ScanLine(y)[x];
            raw.push_back(std::uint8_t((p >> 16) - (prev >> 16)));
            raw.push_back(std::uint8_t((p >> 8) - (prev >> 8)));
            raw.push_back(std::uint8_t(p - prev));
            prev = p;
        }
    }
    // A single piece is the plain zlib stream of the filtered rows at level 7.
    z_stream zs{};
    // The comparison is byte-exact, so level 7, window bits 15, memLevel 8 and Z_FILTERED must all
    // equal the writer's settings for a single piece.
    ASSERT_EQ(deflateInit2(&zs, 7, Z_DEFLATED, 15, 8, Z_FILTERED), Z_OK);
    // deflateBound gives an output size that one Z_FINISH call cannot overrun, so a single call
    // has to reach Z_STREAM_END.
    Bytes ref(deflateBound(&zs, uLong(raw.size())));
    zs.next_in = raw.data();
    zs.avail_in = uInt(raw.size());
    zs.next_out = ref.data();
    zs.avail_out = uInt(ref.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    ref.resize(zs.total_out);
    deflateEnd(&zs);
    EXPECT_EQ(stream, ref);
}

// Indices the palette does not cover must still give a valid file (libpng refuses an index
// past the PLTE): the palette is padded with black up to the largest index in use.
TEST(PngImage, PaletteShorterThanTheIndicesInUse) {
    struct Case {
        TPixelFormat Format;
        std::size_t PaletteSize;
        std::uint8_t MaxIndex;
    };
    // Cases: a 4-entry palette with indices up to 200, an empty palette with only index 0, and
    // short or empty palettes under the full 4-bit and 1-bit index ranges.
    for (const Case& c : {Case{TPixelFormat::pf8bit, 4, 200}, Case{TPixelFormat::pf8bit, 0, 0},
                          Case{TPixelFormat::pf4bit, 2, 15}, Case{TPixelFormat::pf1bit, 0, 1}}) {
        SCOPED_TRACE(BitsPerPixel(c.Format));
        TBitmap bmp(9, 5, c.Format);
        bmp.Palette.assign(c.PaletteSize, 0x00FF8040);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                bmp.IndexLine(y)[x] = std::uint8_t((x + y) % (c.MaxIndex + 1));
        bmp.IndexLine(4)[8] = c.MaxIndex;
        TPngImage png;
        png.Assign(bmp);
        CheckFile(png.Bytes(), bmp);
        const auto chunks = ReadChunks(png.Bytes());
        // PLTE must be 3 * max(palette size, MaxIndex + 1) bytes. Four entries with index 200 give
        // 3 * 201 = 603, and an empty palette with index 0 gives 3.
        EXPECT_EQ(chunks[1].Data.size(), 3 * std::max<std::size_t>(c.PaletteSize, c.MaxIndex + 1u));
    }
}

TEST(PngImage, ReassignReplacesTheContent) {
    TPngImage png;
    TBitmap a(300, 200), b(300, 200), small(5, 4);
    testing::FillScreenLike(a, 1);
    testing::FillScreenLike(b, 2);
    testing::FillScreenLike(small, 3);
    // One object is reassigned across sizes and back to the first bitmap, so any data kept from an
    // earlier image would show up in the next file.
    for (TBitmap* bmp : {&a, &b, &small, &a}) {
        png.Assign(*bmp);
        CheckFile(png.Bytes(), *bmp);
    }
}

class PngFiles : public ::testing::Test {
  protected:
    // Each process and test gets its own directory, emptied first so leftovers from an earlier run
    // cannot change what Names() sees.
    void SetUp() override {
        Dir = fs::temp_directory_path() /
              ("vorandel_png_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    // A file that cannot be opened reads as empty bytes, which CheckFile's signature check then
    // rejects.
    static Bytes Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(Dir))
            n.push_back(e.path().filename().string());
        // Sorted, so the comparison does not depend on the order in which the directory lists its
        // entries.
        std::sort(n.begin(), n.end());
        return n;
    }
    fs::path Dir;
};

TEST_F(PngFiles, SaveCreatesAndReplacesKeepingTheFilesMode) {
    TBitmap a(13, 7), b(13, 7);
    testing::FillScreenLike(a, 5);
    testing::FillScreenLike(b, 6);
    TPngImage png;
    const fs::path file = Dir / "#123456_Open.png";
    png.Assign(a);
    png.SaveToFile(FromUtf8(file.string()));
    CheckFile(Read(file), a);
    ::chmod(file.c_str(), 0640);
    png.Assign(b);
    // The second save goes over a file whose mode was changed to 0640, and that mode must survive
    // the replacement.
    png.SaveToFile(FromUtf8(file.string()));
    CheckFile(Read(file), b);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared; the file-type bits are masked off by 0777.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"#123456_Open.png"}); // no temporary left
}

TEST_F(PngFiles, UncreatableFileRaisesTheErrorAndLeavesNothing) {
    TBitmap a(4, 4);
    TPngImage png;
    png.Assign(a);
    { std::ofstream(Dir / "plain") << "x"; }
    struct Case {
        fs::path Path;
        std::string Reason;
    };
    // A folder that is a regular file (root ignores permissions, so not chmod), a missing
    // folder, and a name taken by a folder: that one fails only at the rename, after the
    // temporary file was written, which must then be gone again.
    fs::create_directory(Dir / "taken");
    // Each expected reason is the strerror text of the errno the failing step reports: ENOTDIR,
    // ENOENT and EISDIR in turn.
    for (const Case& c : {Case{Dir / "plain" / "x.png", std::strerror(ENOTDIR)},
                          Case{Dir / "missing" / "x.png", std::strerror(ENOENT)},
                          Case{Dir / "taken", std::strerror(EISDIR)}}) {
        const String path = FromUtf8(c.Path.string());
        try {
            png.SaveToFile(path);
            ADD_FAILURE() << "no error for " << c.Path;
        } catch (const EFCreateError& e) {
            // The message must quote the full path, then give the system's reason after a period.
            EXPECT_EQ(ToUtf8(e.Message),
                      "Cannot create file \"" + c.Path.string() + "\". " + c.Reason);
        }
    }
    // Only the test's own two entries remain: no x.png, no temporary file, and taken still a
    // directory.
    EXPECT_EQ(Names(), (std::vector<std::string>{"plain", "taken"}));
    EXPECT_TRUE(fs::is_directory(Dir / "taken"));
}

// An empty bitmap leaves the image Empty, and asking for its bytes must throw rather than return a
// file.
TEST(PngImage, EmptyImageIsRefusedNotWrittenAsABrokenFile) {
    TPngImage png;
    TBitmap empty;
    png.Assign(empty);
    EXPECT_TRUE(png.Empty());
    EXPECT_THROW(png.Bytes(), Exception);
}

} // namespace
} // namespace vor

namespace vor {
namespace {

// Reading: whatever form a desktop writes its picture in (grey, palette, alpha, 16 bits a
// sample), the bitmap gets the same 0x00RRGGBB pixels; a file that is no PNG is refused.
TEST(PngReadTest, EveryFormOfPictureGivesTheSamePixels) {
    // Four pixels that every form below holds exactly: black, white, a grey, and a colour for
    // the forms with colour (16 bits a sample are linear light: black and white only).
    const std::uint8_t rgba[] = {0,    0,    0,    255, 255,  255,  255,  255,
                                 0x80, 0x80, 0x80, 255, 0x20, 0x90, 0xF0, 255};
    struct Form {
        const char* Name;
        png_uint_32 Format;
        int Pixels; // how many of the four it holds
    };
    const Form forms[] = {
        {"rgb", PNG_FORMAT_RGB, 4},
        {"rgba", PNG_FORMAT_RGBA, 4},
        {"grey", PNG_FORMAT_GRAY, 3},
        {"rgb16", PNG_FORMAT_LINEAR_RGB, 2},
        {"palette", PNG_FORMAT_RGB_COLORMAP, 4},
    };
    const fs::path dir =
        fs::temp_directory_path() / ("vorandel-pngread-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Form& f : forms) {
        SCOPED_TRACE(f.Name);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = std::uint32_t(f.Pixels);
        image.height = 1;
        image.format = PNG_FORMAT_RGBA;
        const fs::path path = dir / (std::string(f.Name) + ".png");
        // libpng converts our RGBA row into the form it writes.
        png_image write = image;
        // The colormap flag is cleared for the row buffer, so the channel count reflects the plain
        // colour format. RGB_COLORMAP thus counts 3 channels.
        write.format = f.Format & ~PNG_FORMAT_FLAG_COLORMAP;
        std::vector<std::uint8_t> row;
        const int channels = int(PNG_IMAGE_SAMPLE_CHANNELS(write.format));
        for (int i = 0; i < f.Pixels; ++i)
            for (int c = 0; c < channels; ++c) {
                // Grey forms take each pixel's red sample, which is its grey level because those
                // pixels are neutral.
                const std::uint8_t v = channels >= 3 ? rgba[i * 4 + c] : rgba[i * 4];
                row.push_back(v);
                // For 16-bit samples the byte fills both halves, giving v * 257 in either byte
                // order. 0xFF thus becomes 0xFFFF.
                if (PNG_IMAGE_SAMPLE_COMPONENT_SIZE(write.format) == 2) row.push_back(v);
            }
        if (f.Format & PNG_FORMAT_FLAG_COLORMAP) {
            // A palette image: each pixel its own entry.
            png_image pal = image;
            pal.format = PNG_FORMAT_RGB_COLORMAP;
            // Indices 0 to Pixels - 1 map one to one onto three-byte colormap entries taken from
            // the RGB of each pixel.
            pal.colormap_entries = std::uint32_t(f.Pixels);
            std::vector<std::uint8_t> colormap, indices;
            for (int i = 0; i < f.Pixels; ++i) {
                colormap.insert(colormap.end(), rgba + i * 4, rgba + i * 4 + 3);
                indices.push_back(std::uint8_t(i));
            }
            ASSERT_TRUE(
                png_image_write_to_file(&pal, path.c_str(), 0, indices.data(), 0, colormap.data()));
        } else {
            ASSERT_TRUE(png_image_write_to_file(&write, path.c_str(), 0, row.data(), 0, nullptr));
        }
        // The bitmap starts as an 8-bit 7 x 3 image, so the checks below show that reading
        // replaces both its format and its size.
        TBitmap bmp(7, 3, TPixelFormat::pf8bit);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(file);
        ASSERT_TRUE(ReadPngFile(file, bmp));
        std::fclose(file);
        EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf32bit);
        ASSERT_EQ(bmp.Width(), f.Pixels);
        ASSERT_EQ(bmp.Height(), 1);
        for (int i = 0; i < f.Pixels; ++i) {
            // The expected value is the source pixel's RGB. For grey forms the grey level is
            // copied to all three channels, so 0x80 * 0x010101 = 0x808080.
            const std::uint32_t want = channels >= 3 || (f.Format & PNG_FORMAT_FLAG_COLORMAP)
                                           ? std::uint32_t(rgba[i * 4]) << 16 |
                                                 std::uint32_t(rgba[i * 4 + 1]) << 8 |
                                                 rgba[i * 4 + 2]
                                           : std::uint32_t(rgba[i * 4]) * 0x010101u;
            EXPECT_EQ(bmp.ScanLine(0)[i], want) << i;
        }
    }
    // A file without the PNG signature must make ReadPngFile return false.
    std::ofstream(dir / "not.png") << "not a picture";
    std::FILE* file = std::fopen((dir / "not.png").c_str(), "rb");
    TBitmap bmp;
    EXPECT_FALSE(ReadPngFile(file, bmp));
    std::fclose(file);
    fs::remove_all(dir);
}

} // namespace
} // namespace vor
