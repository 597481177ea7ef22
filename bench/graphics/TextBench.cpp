// Repaint cost of text: a caption measured and drawn with glyphs from the process-wide cache,
// as the flat controls do on every paint.
#include "platform/graphics/Graphics.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vor;

void BM_CaptionPaint(benchmark::State& state) {
    TBitmap bmp(132, 334);
    TCanvas& c = bmp.Canvas();
    const String caption = u"Pause on new bar";
    c.TextWidth(caption); // warm the glyph cache
    for (auto _ : state) {
        c.Brush.SetColor(0xF0F0F0);
        c.TextRect({19, 1, 130, 17}, 19, 1, caption);
        benchmark::DoNotOptimize(c.TextWidth(caption));
    }
}
BENCHMARK(BM_CaptionPaint);

void BM_FontResolveCached(benchmark::State& state) {
    for (auto _ : state) {
        TFont f; // a fresh font finds its face in the process-wide cache
        benchmark::DoNotOptimize(&f.Face());
    }
}
BENCHMARK(BM_FontResolveCached);

} // namespace
