// The 22 exported functions of libVorandel.so. Each takes the engine's mutex for a few
// microseconds at most; the slow work (market, commands, journal file) is the worker's.
#pragma GCC visibility push(default)
#include "engine/LibraryFuncs.h"
#pragma GCC visibility pop

#include "simengine/Runtime.h"

using vor::sim::Action;
using vor::sim::Runtime;
using vor::sim::SimEngine;

namespace {

// No exception may cross the C boundary; a call after teardown is answered with the default.
template <class R, class F> R call(R fallback, F&& f, bool wake = false) noexcept {
    // Checked before Runtime::instance() is reached, so a call after teardown never touches the
    // runtime.
    if (Runtime::destroyed()) return fallback;
    try {
        // The wake flag goes to Runtime::with unchanged; only the setters below that pass true ask
        // for it.
        return Runtime::instance().with(std::forward<F>(f), wake);
    } catch (...) {
        // Any exception, from the lambda or from the runtime itself, becomes the fallback, and
        // every caller here passes 0, so a failure reads the same as a real 0.
        return fallback;
    }
}

// The same guard as call, for functions with no result: after teardown or on any exception the
// call simply does nothing.
template <class F> void act(F&& f, bool wake = false) noexcept {
    if (Runtime::destroyed()) return;
    try {
        Runtime::instance().with(std::forward<F>(f), wake);
    } catch (...) {
    }
}

// Turns a bool into the 0 or 1 byte the C interface uses for flags.
std::uint8_t flag(bool b) {
    return b ? 1 : 0;
}

} // namespace

extern "C" {

// 1 only while the engine is shared and the runtime also reports running; either one false,
// teardown or an exception gives 0.
uint8_t _Shared(void) {
    return call<uint8_t>(
        0, [](SimEngine& e) { return flag(e.shared() && Runtime::instance().running()); });
}

void _ResetAction(void) {
    act([](SimEngine& e) { e.resetAction(); });
}
void _SetLotSize(double lot) {
    act([=](SimEngine& e) { e.setLotSize(lot); });
}
void _SetOrderPrice(double price) {
    act([=](SimEngine& e) { e.setOrderPrice(price); });
}
void _SetStopLoss(double price) {
    act([=](SimEngine& e) { e.setStopLoss(price); });
}
void _SetTakeProfit(double price) {
    act([=](SimEngine& e) { e.setTakeProfit(price); });
}
void _SetOrder(uint8_t on) {
    act([=](SimEngine& e) { e.setOrder(on != 0); });
}
// Any nonzero byte counts as on. Switching an action on passes wake true, while switching it off
// does not.
void _SetBuy(uint8_t on) {
    act([=](SimEngine& e) { e.setAction(Action::Buy, on != 0); }, on != 0);
}
void _SetSell(uint8_t on) {
    act([=](SimEngine& e) { e.setAction(Action::Sell, on != 0); }, on != 0);
}
void _SetModify(uint8_t on) {
    act([=](SimEngine& e) { e.setAction(Action::Modify, on != 0); }, on != 0);
}
void _SetClose(uint8_t on) {
    act([=](SimEngine& e) { e.setAction(Action::Close, on != 0); }, on != 0);
}
// Pause and breakeven pass wake in both directions, unlike the action setters, which wake only
// when switched on.
void _SetPause(uint8_t on) {
    act([=](SimEngine& e) { e.setPause(on != 0); }, true);
}
void _SetBreakeven(int32_t points) {
    act([=](SimEngine& e) { e.setBreakeven(points); }, true);
}
// Like the other counts, this reads 0 after teardown or on failure, the same as an empty engine.
int32_t _TotalPositions(void) {
    return call<int32_t>(0, [](SimEngine& e) { return e.totalPositions(); });
}
int32_t _TotalOrders(void) {
    return call<int32_t>(0, [](SimEngine& e) { return e.totalOrders(); });
}
int32_t _MaxPositions(void) {
    return call<int32_t>(0, [](SimEngine& e) { return e.maxPositions(); });
}
int32_t _MaxOrders(void) {
    return call<int32_t>(0, [](SimEngine& e) { return e.maxOrders(); });
}
// The index goes to the engine as is; 0 is also the answer after teardown or on failure.
int64_t _PositionTicket(int32_t index) {
    return call<int64_t>(0, [=](SimEngine& e) { return e.positionTicket(index); });
}
int64_t _OrderTicket(int32_t index) {
    return call<int64_t>(0, [=](SimEngine& e) { return e.orderTicket(index); });
}
// The selection setters never pass wake.
void _SetSelectedPosition(int64_t ticket) {
    act([=](SimEngine& e) { e.selectPosition(ticket); });
}
void _SetSelectedOrder(int64_t ticket) {
    act([=](SimEngine& e) { e.selectOrder(ticket); });
}
int32_t _Digits(void) {
    return call<int32_t>(0, [](SimEngine& e) { return e.digits(); });
}

} // extern "C"
