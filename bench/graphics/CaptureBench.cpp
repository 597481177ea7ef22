// A full-screen capture of 1920 x 1080: our copy plus PNG encode against libpng writing the
// same image with the same settings (Sub filter on every row, deflate level 7), in one run.
// Prints the ratios at the end (below 1: we are faster).
#include "platform/graphics/PngImage.h"
#include "tests/graphics/ScreenLikeImage.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vor;

constexpr int kW = 1920, kH = 1080;

// The "screen": what the server hands over, 32 bits per pixel, row after row.
const TBitmap& Screen() {
    static const TBitmap* screen = [] {
        static TBitmap b(kW, kH);
        testing::FillScreenLike(b);
        return &b;
    }();
    return *screen;
}

// Our capture: copy the screen rows into the capture bitmap, then encode the whole file.
void BM_CopyAndEncode(benchmark::State& state) {
    TBitmap bmp(kW, kH);
    TPngImage png;
    png.SetThreads(int(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        bmp.Canvas().CopyFrom(0, 0, Screen(), {0, 0, kW, kH});
        png.Assign(bmp);
        size = png.Bytes().size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_CopyAndEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void WriteToVector(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// libpng from the same 32-bit rows (it drops the filler byte and swaps to RGB itself).
void BM_Libpng(benchmark::State& state) {
    std::vector<std::uint8_t> out;
    out.reserve(8u << 20);
    std::vector<png_bytep> rows(kH);
    for (int y = 0; y < kH; ++y)
        rows[std::size_t(y)] =
            reinterpret_cast<png_bytep>(const_cast<std::uint32_t*>(Screen().ScanLine(y)));
    for (auto _ : state) {
        out.clear();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            return;
        }
        png_set_write_fn(png, &out, WriteToVector, nullptr);
        png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png, 7);
        png_set_compression_buffer_size(png, 65535); // IDAT chunks of 65535 bytes, as ours
        png_write_info(png, info);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        png_set_bgr(png);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_Libpng)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> Ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                Ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto lib = reporter.Ms.find("BM_Libpng/real_time");
    if (lib == reporter.Ms.end()) return 0;
    for (const char* ours : {"BM_CopyAndEncode/1/real_time", "BM_CopyAndEncode/2/real_time"}) {
        const auto it = reporter.Ms.find(ours);
        if (it != reporter.Ms.end())
            std::printf("ratio %s / libpng: %.3f (%.1f ms vs %.1f ms)\n", ours,
                        it->second / lib->second, it->second, lib->second);
    }
    return 0;
}
