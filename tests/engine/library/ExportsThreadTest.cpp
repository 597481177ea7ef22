// The exported functions called from several threads while the engine's worker runs: the
// polled answers stay consistent and nothing races (this test runs under ThreadSanitizer too).
#include "engine/LibraryFuncs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(EngineExports, ConcurrentCallsWhileTheWorkerRuns) {
    ASSERT_EQ(_Shared(), 1);
    ASSERT_EQ(_Digits(), 5);
    const std::int32_t maxPositions = _MaxPositions();
    const std::int32_t maxOrders = _MaxOrders();
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};

    // Two traders build commands, as two panels might; their values may interleave, which the
    // engine must survive without ever exceeding its limits.
    auto trader = [&](bool buyer) {
        for (int i = 0; i < 300; ++i) {
            _ResetAction();
            _SetLotSize(0.1);
            if (i % 3 == 0) {
                _SetOrderPrice(buyer ? 1.09 : 1.11);
                _SetOrder(1);
            }
            buyer ? _SetBuy(1) : _SetSell(1);
            _SetSelectedPosition(_PositionTicket(1));
            _SetSelectedOrder(_OrderTicket(_TotalOrders()));
            _ResetAction();
            _SetStopLoss(0);
            _SetTakeProfit(0);
            _SetModify(1);
            _ResetAction();
            if (i % 2 == 0) _SetOrder(1);
            _SetClose(1);
            if (i % 50 == 0) std::this_thread::yield();
        }
    };
    auto poller = [&] {
        while (!done.load()) {
            std::int32_t n = _TotalPositions();
            std::int32_t m = _TotalOrders();
            if (n < 0 || n > maxPositions || m < 0 || m > maxOrders) ++bad;
            for (std::int32_t i = 1; i <= n; ++i)
                if (_PositionTicket(i) < 0) ++bad;
            if (_PositionTicket(0) != 0 || _OrderTicket(-1) != 0) ++bad;
            if (_Digits() != 5) ++bad;
        }
    };
    auto switcher = [&] {
        for (int i = 0; !done.load(); ++i) {
            _SetPause(i % 2 == 0);
            _SetBreakeven(i % 20);
            std::this_thread::yield();
        }
        _SetPause(0);
    };

    std::vector<std::thread> pool;
    pool.emplace_back(poller);
    pool.emplace_back(poller);
    pool.emplace_back(switcher);
    std::thread buyer(trader, true), seller(trader, false);
    buyer.join();
    seller.join();
    done = true;
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(bad.load(), 0);

    // The worker is still alive and executing: a Buy goes through. The limit is only reached
    // by a fault, even on a loaded machine under a sanitizer.
    _ResetAction();
    _SetSelectedPosition(0);
    std::int32_t before = _TotalPositions();
    if (before < maxPositions) {
        _ResetAction();
        _SetLotSize(0.2);
        _SetBuy(1);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The panel tells its selection after each re-read, which lets a list that lost and
        // gained tickets at once show the new ones; this wait does the same at each poll.
        while (_TotalPositions() == before && std::chrono::steady_clock::now() < deadline) {
            _SetSelectedPosition(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_NE(_TotalPositions(), before);
    }
}

} // namespace
