// The 22 exported functions of libVorandel.so. The library is one of two engines, chosen once
// at the first call (engine/library/LibraryMode.h): the paper engine in this process, behind its
// mutex, or a bridge to an engine process, which sends the changing calls and answers the
// polled ones from its mirror. Each call costs well under a microsecond either way.
#pragma GCC visibility push(default)
#include "engine/LibraryFuncs.h"
#pragma GCC visibility pop

#include "engine/library/LibraryMode.h"
#include "engine/library/Runtime.h"

using vor::bridge::Mirror;
using vor::engine::Action;
using vor::engine::ShownList;
using vor::engine::ShownLists;
using vor::library::LibraryMode;
using vor::library::Runtime;
using vor::protocol::Fn;
using vor::protocol::Value;
using vor::sim::SimEngine;

namespace {

// No exception may cross the C boundary; a call after teardown is answered with the default.
template <class R, class F> R call(R fallback, F&& f, bool wake = false) noexcept {
    if (Runtime::destroyed()) return fallback;
    try {
        return Runtime::instance().with(std::forward<F>(f), wake);
    } catch (...) {
        return fallback;
    }
}

template <class F> void act(F&& f, bool wake = false) noexcept {
    if (Runtime::destroyed()) return;
    try {
        Runtime::instance().with(std::forward<F>(f), wake);
    } catch (...) {
    }
}

// The seam between the two engines. A call that changes the engine: the paper engine runs it,
// the bridge sends it as fn with its value.
template <class F> void change(Fn fn, Value value, F&& paper, bool wake = false) noexcept {
    switch (vor::library::libraryMode()) {
    case LibraryMode::Paper:
        return act(std::forward<F>(paper), wake);
    case LibraryMode::Bridge:
        if (auto* bridge = vor::library::libraryBridge()) {
            try {
                bridge->call(fn, std::move(value));
            } catch (...) {
            }
        }
        return;
    case LibraryMode::Off:
        return;
    }
}

// What the library answers itself: the paper engine, or the bridge's mirror of the engine's
// last state.
template <class R, class P, class B> R ask(R fallback, P&& paper, B&& bridged) noexcept {
    switch (vor::library::libraryMode()) {
    case LibraryMode::Paper:
        return call<R>(fallback, std::forward<P>(paper));
    case LibraryMode::Bridge:
        try {
            if (auto* bridge = vor::library::libraryBridge()) return R(bridged(bridge->mirror()));
        } catch (...) {
        }
        return fallback;
    case LibraryMode::Off:
        return fallback;
    }
    return fallback;
}

// A question about the positions or the orders, or the panel telling its selection in one:
// either engine's lists as the panel is shown them (engine/base/ShownList.h), kept by the
// paper engine's runtime or by the bridge's mirror.
template <class R, class F> R shown(R fallback, F&& f) noexcept {
    return ask<R>(
        fallback, [&](SimEngine&) { return f(Runtime::instance().shown()); },
        [&](Mirror& m) { return m.withShown(f); });
}

// The panel told its selection in a list, as it does after each re-read: what the list held
// back from it may follow.
void selectionTold(ShownList ShownLists::*list) noexcept {
    shown<bool>(false, [=](ShownLists& l) {
        (l.*list).selectionTold();
        return true;
    });
}

std::uint8_t flag(bool b) {
    return b ? 1 : 0;
}

// A Real as the bridge sends it (one that is not finite travels as null).
Value real(double v) {
    return std::optional<double>(v);
}

} // namespace

extern "C" {

uint8_t _Shared(void) {
    return ask<uint8_t>(
        0, [](SimEngine& e) { return flag(e.shared() && Runtime::instance().running()); },
        [](const Mirror& m) { return flag(m.shared()); });
}

void _ResetAction(void) {
    change(Fn::ResetAction, {}, [](SimEngine& e) { e.resetAction(); });
}
void _SetLotSize(double lot) {
    change(Fn::SetLotSize, real(lot), [=](SimEngine& e) { e.setLotSize(lot); });
}
void _SetOrderPrice(double price) {
    change(Fn::SetOrderPrice, real(price), [=](SimEngine& e) { e.setOrderPrice(price); });
}
void _SetStopLoss(double price) {
    change(Fn::SetStopLoss, real(price), [=](SimEngine& e) { e.setStopLoss(price); });
}
void _SetTakeProfit(double price) {
    change(Fn::SetTakeProfit, real(price), [=](SimEngine& e) { e.setTakeProfit(price); });
}
void _SetOrder(uint8_t on) {
    change(Fn::SetOrder, on != 0, [=](SimEngine& e) { e.setOrder(on != 0); });
}
void _SetBuy(uint8_t on) {
    change(
        Fn::SetBuy, on != 0, [=](SimEngine& e) { e.setAction(Action::Buy, on != 0); }, on != 0);
}
void _SetSell(uint8_t on) {
    change(
        Fn::SetSell, on != 0, [=](SimEngine& e) { e.setAction(Action::Sell, on != 0); }, on != 0);
}
void _SetModify(uint8_t on) {
    change(
        Fn::SetModify, on != 0, [=](SimEngine& e) { e.setAction(Action::Modify, on != 0); },
        on != 0);
}
void _SetClose(uint8_t on) {
    change(
        Fn::SetClose, on != 0, [=](SimEngine& e) { e.setAction(Action::Close, on != 0); }, on != 0);
}
void _SetPause(uint8_t on) {
    change(
        Fn::SetPause, on != 0, [=](SimEngine& e) { e.setPause(on != 0); }, true);
}
void _SetBreakeven(int32_t points) {
    change(
        Fn::SetBreakeven, std::int64_t(points), [=](SimEngine& e) { e.setBreakeven(points); },
        true);
}
int32_t _TotalPositions(void) {
    return shown<int32_t>(0, [](ShownLists& l) { return l.positions.count(); });
}
int32_t _TotalOrders(void) {
    return shown<int32_t>(0, [](ShownLists& l) { return l.orders.count(); });
}
int32_t _MaxPositions(void) {
    return ask<int32_t>(
        0, [](SimEngine& e) { return e.maxPositions(); },
        [](const Mirror& m) { return m.maxPositions(); });
}
int32_t _MaxOrders(void) {
    return ask<int32_t>(
        0, [](SimEngine& e) { return e.maxOrders(); },
        [](const Mirror& m) { return m.maxOrders(); });
}
int64_t _PositionTicket(int32_t index) {
    return shown<int64_t>(0, [=](ShownLists& l) { return l.positions.ticket(index); });
}
int64_t _OrderTicket(int32_t index) {
    return shown<int64_t>(0, [=](ShownLists& l) { return l.orders.ticket(index); });
}
void _SetSelectedPosition(int64_t ticket) {
    change(Fn::SetSelectedPosition, ticket, [=](SimEngine& e) { e.selectPosition(ticket); });
    selectionTold(&ShownLists::positions);
}
void _SetSelectedOrder(int64_t ticket) {
    change(Fn::SetSelectedOrder, ticket, [=](SimEngine& e) { e.selectOrder(ticket); });
    selectionTold(&ShownLists::orders);
}
int32_t _Digits(void) {
    return ask<int32_t>(
        0, [](SimEngine& e) { return e.digits(); }, [](const Mirror& m) { return m.digits(); });
}

} // extern "C"
