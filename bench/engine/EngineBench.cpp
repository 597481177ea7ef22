// The cost of the calls the panel polls every 100 ms, with the engine's worker running and
// commands executing in the background.
#include "engine/LibraryFuncs.h"
#include "engine/base/ShownList.h"

#include <benchmark/benchmark.h>

#include <numeric>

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

// What a list that lost one ticket and gained another costs under the engine's lock, for a
// list of n tickets: following the engine's list, then the panel's two re-reads, each a count
// and its selection (the closing, then the opening).
void BM_ListSwapShown(benchmark::State& state) {
    vor::engine::ShownList list;
    vor::engine::ShownList::Tickets tickets(static_cast<std::size_t>(state.range(0)));
    std::iota(tickets.begin(), tickets.end(), 1);
    list.follow(tickets);
    list.count();
    list.selectionTold();
    for (auto _ : state) {
        tickets.back() += 1000;
        list.follow(tickets);
        for (int read = 0; read < 2; ++read) {
            benchmark::DoNotOptimize(list.count());
            list.selectionTold();
        }
    }
}
BENCHMARK(BM_ListSwapShown)->Arg(5)->Arg(100);

} // namespace

BENCHMARK_MAIN();
