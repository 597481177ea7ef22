// A full-screen capture of 1920 x 1080: our copy plus PNG encode against libpng writing the
// same image with the same settings (Sub filter on every row, deflate level 7), in one run.
// Prints the ratios at the end (below 1: we are faster).
#include "platform/graphics/PngImage.h"
#include "tests/graphics/ScreenLikeImage.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
// The replacement operators below pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Counts what goes through operator new, so the benchmark can show that a warm capture
// allocates nothing of the screen's size.
std::atomic<std::size_t> gLargestAlloc{0};
std::atomic<std::size_t> gAllocCount{0};

void* operator new(std::size_t n) {
    gAllocCount.fetch_add(1, std::memory_order_relaxed);
    std::size_t cur = gLargestAlloc.load(std::memory_order_relaxed);
    while (n > cur && !gLargestAlloc.compare_exchange_weak(cur, n)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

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
    auto capture = [&] {
        bmp.Canvas().CopyFrom(0, 0, Screen(), {0, 0, kW, kH});
        png.Assign(bmp);
        size = png.Bytes().size();
        benchmark::DoNotOptimize(size);
    };
    capture(); // warm: buffers and deflate states exist from here on
    gLargestAlloc = 0;
    gAllocCount = 0;
    std::size_t captures = 0;
    for (auto _ : state) {
        capture();
        ++captures;
    }
    state.counters["bytes"] = double(size);
    state.counters["largest_alloc"] = double(gLargestAlloc.load());
    state.counters["allocs_per_capture"] = double(gAllocCount.load()) / double(captures);
}
BENCHMARK(BM_CopyAndEncode)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);

void WriteToVector(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// libpng from the same 32-bit rows (it drops the filler byte and swaps to RGB itself).
bool EncodeWithLibpng(std::vector<std::uint8_t>& out) {
    static std::vector<png_bytep> rows = [] {
        std::vector<png_bytep> r(kH);
        for (int y = 0; y < kH; ++y)
            r[std::size_t(y)] =
                reinterpret_cast<png_bytep>(const_cast<std::uint32_t*>(Screen().ScanLine(y)));
        return r;
    }();
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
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
    return true;
}

void BM_Libpng(benchmark::State& state) {
    std::vector<std::uint8_t> out;
    out.reserve(8u << 20);
    for (auto _ : state) {
        if (!EncodeWithLibpng(out)) {
            state.SkipWithError("libpng failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_Libpng)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Keeps each benchmark's time per iteration so that main can print the ratios.
// Ours and libpng one after the other in every iteration, so that both see the same load
// on a shared machine; the ratio of their summed wall-clock times is the figure to quote.
void BM_AlternatingRatio(benchmark::State& state) {
    TBitmap bmp(kW, kH);
    TPngImage png;
    png.SetThreads(int(state.range(0)));
    std::vector<std::uint8_t> out;
    out.reserve(8u << 20);
    double oursMs = 0, libMs = 0, oursCpuMs = 0;
    using Clock = std::chrono::steady_clock;
    // CPU time of all threads: above the wall-clock time when the pieces really overlap.
    auto processCpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        const double c0 = processCpuMs();
        const auto t0 = Clock::now();
        bmp.Canvas().CopyFrom(0, 0, Screen(), {0, 0, kW, kH});
        png.Assign(bmp);
        benchmark::DoNotOptimize(png.Bytes().data());
        const auto t1 = Clock::now();
        oursCpuMs += processCpuMs() - c0;
        EncodeWithLibpng(out);
        const auto t2 = Clock::now();
        oursMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        libMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursMs / n;
    state.counters["ours_cpu_ms"] = oursCpuMs / n;
    state.counters["libpng_ms"] = libMs / n;
    state.counters["ratio"] = oursMs / libMs;
}
BENCHMARK(BM_AlternatingRatio)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3);

// Keeps each benchmark's median time per capture (wall clock and CPU of the calling thread)
// so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::pair<double, double>> Ms;
    std::map<std::string, double> Alternating;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                Ms[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
            else if (r.run_type == Run::RT_Iteration && r.counters.count("ratio"))
                Alternating[r.run_name.str()] = r.counters.at("ratio").value;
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
    for (const auto& [name, ratio] : reporter.Alternating)
        std::printf("ratio %s (ours / libpng, alternating, wall clock): %.3f\n", name.c_str(),
                    ratio);
    const auto lib = reporter.Ms.find("BM_Libpng/repeats:5/real_time");
    if (lib == reporter.Ms.end()) return 0;
    for (const char* ours :
         {"BM_CopyAndEncode/1/repeats:5/real_time", "BM_CopyAndEncode/2/repeats:5/real_time"}) {
        const auto it = reporter.Ms.find(ours);
        if (it != reporter.Ms.end())
            std::printf("ratio %s / libpng (median wall clock): %.3f (%.1f ms vs %.1f ms)\n", ours,
                        it->second.first / lib->second.first, it->second.first, lib->second.first);
    }
    return 0;
}
