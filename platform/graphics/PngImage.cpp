// The PNG writer. The image data is Sub-filtered row by row straight from the bitmap into
// deflate, so no filtered copy of the image is kept. Large images are compressed in pieces
// on several threads: each piece is raw deflate at level 7 ending on a byte boundary (sync
// flush), the last one with the final block, so the pieces laid end to end between one zlib
// header and one Adler-32 (combined from the pieces' own) form one valid zlib stream.
#include "platform/graphics/PngImage.h"

#include "platform/sys/Files.h"
#include "platform/sys/SysUtils.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

namespace vor {

namespace {

constexpr int kLevel = 7;
constexpr std::size_t kIdatSize = 65535;
// Below this much raw data a second thread costs more than it saves.
constexpr std::size_t kParallelMin = 1u << 20;
constexpr int kMaxPieces = 8;

void PutBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

std::size_t RowBytes(int width, int bitDepth, int colorType) {
    const std::size_t bits = std::size_t(width) * bitDepth * (colorType == 2 ? 3 : 1);
    return (bits + 7) / 8;
}

} // namespace

struct TPngImage::Piece {
    z_stream Stream{};
    bool Ready = false;
    std::vector<std::uint8_t> Row; // the filter byte and one filtered row
    // Raw deflate data; OutSize bytes of it are valid. Sized for the worst case up front, but
    // on zero pages, so only what deflate writes becomes resident.
    IndexVector Out;
    std::size_t OutSize = 0;
    uLong Adler = 1;
    std::size_t RawSize = 0;
    std::exception_ptr Error;

    Piece() = default;
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    ~Piece() {
        if (Ready) deflateEnd(&Stream);
    }

    void Start(std::size_t rawSize) {
        if (!Ready) {
            // Raw deflate: the zlib header and checksum are written once for all pieces.
            // Z_FILTERED suits filtered rows; it is also what libpng picks for them.
            if (deflateInit2(&Stream, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
                throw Exception(u"Out of memory");
            Ready = true;
        } else {
            deflateReset(&Stream);
        }
        Adler = adler32(0, nullptr, 0);
        RawSize = 0;
        OutSize = 0;
        const std::size_t bound = deflateBound(&Stream, uLong(rawSize)) + 64;
        if (Out.size() < bound) Out.resize(bound);
    }

    void Pump(const std::uint8_t* data, std::size_t size, int flush) {
        if (size > 0) Adler = adler32(Adler, data, uInt(size)); // a null buffer resets it
        RawSize += size;
        Stream.next_in = const_cast<Bytef*>(data);
        Stream.avail_in = uInt(size);
        for (;;) {
            if (OutSize == Out.size()) Out.resize(Out.size() * 2 + 65536);
            Stream.next_out = Out.data() + OutSize;
            Stream.avail_out = uInt(Out.size() - OutSize);
            const int rc = deflate(&Stream, flush);
            OutSize = Out.size() - Stream.avail_out;
            if (rc == Z_STREAM_ERROR) throw Exception(u"Compression failed");
            if (flush == Z_FINISH ? rc == Z_STREAM_END
                                  : (Stream.avail_in == 0 && Stream.avail_out != 0))
                break;
        }
    }
};

TPngImage::TPngImage() = default;
TPngImage::~TPngImage() = default;

int TPngImage::ThreadCount() const {
    if (FThreads > 0) return FThreads;
    const std::size_t raw = (RowBytes(FWidth, FBitDepth, FColorType) + 1) * FHeight;
    return raw >= kParallelMin ? int(std::max(1u, std::thread::hardware_concurrency())) : 1;
}

// One piece on one thread gives the plain zlib stream. On several threads the image is cut
// into twice as many pieces as threads, taken in turn, so a thread that drew easy rows (flat
// areas) takes on more while another works through a photo.
int TPngImage::PieceCount(int threads) const {
    const int n = threads == 1 ? 1 : 2 * threads;
    return std::clamp(n, 1, std::min(kMaxPieces, std::max(FHeight, 1)));
}

void TPngImage::Assign(const TBitmap& bmp) {
    FFileValid = false;
    FWidth = bmp.Width();
    FHeight = bmp.Height();
    const int bpp = BitsPerPixel(bmp.PixelFormat());
    const bool palette = bpp <= 8;
    FColorType = palette ? 3 : 2;
    FBitDepth = palette ? bpp : 8;
    const std::size_t pixelsNeeded = std::size_t(FWidth) * std::size_t(FHeight);
    if ((palette ? bmp.Indices.size() : bmp.Pixels.size()) < pixelsNeeded) {
        FWidth = FHeight = 0; // a bitmap without its pixels: nothing to take
        return;
    }

    if (palette) {
        // Enough entries for every index in use, and never more than the depth allows.
        const std::uint8_t mask = std::uint8_t((1u << bpp) - 1);
        std::uint8_t maxIndex = 0;
        for (std::size_t i = 0; i < pixelsNeeded; ++i)
            maxIndex = std::max<std::uint8_t>(maxIndex, bmp.Indices[i] & mask);
        const std::size_t n = std::clamp<std::size_t>(bmp.Palette.size(), std::size_t(maxIndex) + 1,
                                                      std::size_t(mask) + 1);
        FPalette.assign(n, 0);
        std::copy_n(bmp.Palette.begin(), std::min(n, bmp.Palette.size()), FPalette.begin());
    } else {
        FPalette.clear();
    }
    if (FWidth == 0 || FHeight == 0) return;

    const int threads = std::min(ThreadCount(), kMaxPieces);
    const int pieces = PieceCount(threads);
    FPieceCount = pieces;
    while (int(FPieces.size()) < pieces)
        FPieces.push_back(std::make_unique<Piece>());
    const std::size_t rowBytes = RowBytes(FWidth, FBitDepth, FColorType);

    auto compress = [&](int index) {
        Piece& piece = *FPieces[std::size_t(index)];
        try {
            const int y0 = int(std::int64_t(FHeight) * index / pieces);
            const int y1 = int(std::int64_t(FHeight) * (index + 1) / pieces);
            piece.Start((rowBytes + 1) * std::size_t(y1 - y0));
            if (piece.Row.size() < rowBytes + 1) piece.Row.resize(rowBytes + 1);
            std::uint8_t* row = piece.Row.data();
            row[0] = 1; // Sub
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* out = row + 1;
                if (!palette) {
                    const std::uint32_t* px = bmp.ScanLine(y);
                    std::uint32_t prev = 0;
                    for (int x = 0; x < FWidth; ++x) {
                        const std::uint32_t p = px[x];
                        out[0] = std::uint8_t((p >> 16) - (prev >> 16));
                        out[1] = std::uint8_t((p >> 8) - (prev >> 8));
                        out[2] = std::uint8_t(p - prev);
                        prev = p;
                        out += 3;
                    }
                } else {
                    // Pack the indices, most significant bits first, then Sub on bytes.
                    const std::uint8_t* idx = bmp.IndexLine(y);
                    const std::uint8_t mask = std::uint8_t((1u << FBitDepth) - 1);
                    if (FBitDepth == 8) {
                        std::memcpy(out, idx, std::size_t(FWidth));
                    } else {
                        std::memset(out, 0, rowBytes);
                        const int perByte = 8 / FBitDepth;
                        for (int x = 0; x < FWidth; ++x) {
                            const int shift = 8 - FBitDepth * (x % perByte + 1);
                            out[x / perByte] |= std::uint8_t((idx[x] & mask) << shift);
                        }
                    }
                    std::uint8_t prev = 0;
                    for (std::size_t i = 0; i < rowBytes; ++i) {
                        const std::uint8_t raw = out[i];
                        out[i] = std::uint8_t(raw - prev);
                        prev = raw;
                    }
                }
                piece.Pump(row, rowBytes + 1, Z_NO_FLUSH);
            }
            piece.Pump(nullptr, 0, index == pieces - 1 ? Z_FINISH : Z_SYNC_FLUSH);
        } catch (...) {
            piece.Error = std::current_exception();
        }
    };

    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < pieces; i = next++)
            compress(i);
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < std::min(threads, pieces); ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads: the ones we have share the pieces
        }
    }
    work();
    for (auto& t : workers)
        t.join();
    for (int i = 0; i < pieces; ++i)
        if (FPieces[std::size_t(i)]->Error) {
            FWidth = FHeight = 0;
            std::rethrow_exception(FPieces[std::size_t(i)]->Error);
        }
}

const std::vector<std::uint8_t>& TPngImage::Bytes() {
    if (Empty()) throw Exception(u"Cannot save an empty image");
    if (FFileValid) return FFile;
    const int pieces = FPieceCount;

    // The zlib stream: header (32K window, the flag of levels above 6), pieces, Adler-32.
    std::uint8_t header[2] = {0x78, 0xDA};
    std::uint8_t trailer[4];
    uLong adler = FPieces[0]->Adler;
    std::size_t streamSize = 2 + 4;
    for (int i = 0; i < pieces; ++i) {
        const Piece& p = *FPieces[std::size_t(i)];
        if (i > 0) adler = adler32_combine(adler, p.Adler, z_off_t(p.RawSize));
        streamSize += p.OutSize;
    }
    PutBE32(trailer, std::uint32_t(adler));
    struct Span {
        const std::uint8_t* Data;
        std::size_t Size;
    };
    std::vector<Span> spans;
    spans.reserve(std::size_t(pieces) + 2);
    spans.push_back({header, 2});
    for (int i = 0; i < pieces; ++i)
        spans.push_back({FPieces[std::size_t(i)]->Out.data(), FPieces[std::size_t(i)]->OutSize});
    spans.push_back({trailer, 4});

    const std::size_t idatCount = (streamSize + kIdatSize - 1) / kIdatSize;
    const std::size_t plteSize = FColorType == 3 ? 12 + 3 * FPalette.size() : 0;
    const std::size_t total = 8 + 25 + plteSize + streamSize + 12 * idatCount + 12;
    FFile.resize(total);
    std::uint8_t* p = FFile.data();

    auto chunk = [&](const char* type, std::size_t length, auto&& fill) {
        PutBE32(p, std::uint32_t(length));
        std::memcpy(p + 4, type, 4);
        fill(p + 8);
        PutBE32(p + 8 + length, std::uint32_t(crc32(0, p + 4, uInt(length + 4))));
        p += 12 + length;
    };

    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(p, signature, 8);
    p += 8;
    chunk("IHDR", 13, [&](std::uint8_t* d) {
        PutBE32(d, std::uint32_t(FWidth));
        PutBE32(d + 4, std::uint32_t(FHeight));
        d[8] = std::uint8_t(FBitDepth);
        d[9] = std::uint8_t(FColorType);
        d[10] = 0; // deflate
        d[11] = 0; // adaptive filtering
        d[12] = 0; // no interlace
    });
    if (FColorType == 3)
        chunk("PLTE", 3 * FPalette.size(), [&](std::uint8_t* d) {
            for (std::uint32_t c : FPalette) {
                *d++ = std::uint8_t(c >> 16);
                *d++ = std::uint8_t(c >> 8);
                *d++ = std::uint8_t(c);
            }
        });
    std::size_t span = 0, offset = 0, left = streamSize;
    while (left > 0) {
        const std::size_t n = std::min(left, kIdatSize);
        chunk("IDAT", n, [&](std::uint8_t* d) {
            std::size_t need = n;
            while (need > 0) {
                const std::size_t take = std::min(need, spans[span].Size - offset);
                std::memcpy(d, spans[span].Data + offset, take);
                d += take;
                need -= take;
                offset += take;
                if (offset == spans[span].Size) {
                    ++span;
                    offset = 0;
                }
            }
        });
        left -= n;
    }
    chunk("IEND", 0, [](std::uint8_t*) {});
    FFileValid = true;
    return FFile;
}

void TPngImage::SaveToFile(const String& path) {
    const std::vector<std::uint8_t>& bytes = Bytes();
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const int err = file::WriteWhole(ToUtf8(path), data, 0666); err != 0) {
        throw EFCreateError::FromErrno(path, err);
    }
}

} // namespace vor
