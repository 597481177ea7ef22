// The cost of the calls the panel polls every 100 ms, with the engine's worker running and
// commands executing in the background.
#include "engine/LibraryFuncs.h"

#include <benchmark/benchmark.h>

namespace {

void warmUp() {
    // Start the engine and give the worker something to do: open positions, pending orders.
    for (int i = 0; i < 5; ++i) {
        _ResetAction();
        _SetLotSize(0.1);
        _SetBuy(1);
        _ResetAction();
        _SetLotSize(0.1);
        _SetOrderPrice(1.0);
        _SetOrder(1);
        _SetBuy(1);
    }
}

void BM_TotalPositions(benchmark::State& state) {
    warmUp();
    for (auto _ : state)
        benchmark::DoNotOptimize(_TotalPositions());
}
BENCHMARK(BM_TotalPositions);

void BM_Digits(benchmark::State& state) {
    warmUp();
    for (auto _ : state)
        benchmark::DoNotOptimize(_Digits());
}
BENCHMARK(BM_Digits);

// One timer tick of the panel: two counts and a Digits.
void BM_PanelTick(benchmark::State& state) {
    warmUp();
    for (auto _ : state) {
        benchmark::DoNotOptimize(_TotalPositions());
        benchmark::DoNotOptimize(_TotalOrders());
        benchmark::DoNotOptimize(_Digits());
    }
}
BENCHMARK(BM_PanelTick);

} // namespace

BENCHMARK_MAIN();
