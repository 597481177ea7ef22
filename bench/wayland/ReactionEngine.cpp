// An engine for the reaction benchmark (reaction.sh) that times the panel's poll from inside.
// On its own clock, in cycles of three seconds: a position opens at the start of each cycle,
// which with "Save screen" on asks for a capture, and the orders change every 137 ms through
// the cycle, always to a new last ticket. The panel answers a change by selecting the list's
// last ticket; the time from the change to that selection is the poll's reaction. Each one is
// written to $VORANDEL_REACTION_LOG as "<position|order> <ms into the cycle> <reaction ms>".
// No thread: the state is worked out from the clock whenever the panel asks.
#include "engine/LibraryFuncs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kCycleMs = 3000;
constexpr long kFirstCycleMs = 1000; // the panel settles first
constexpr long kOrderStepMs = 137;   // not a multiple of the poll's 100 ms

struct ReactionEngine {
    Clock::time_point Start = Clock::now();
    std::FILE* Log = nullptr;
    // What the panel was last told, to time each change once.
    long PositionsTimed = 0, OrdersTimed = 0;

    ReactionEngine() {
        if (const char* path = std::getenv("VORANDEL_REACTION_LOG")) Log = std::fopen(path, "w");
    }

    long NowMs() const {
        return long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count());
    }
    // Changes so far: one position a cycle, one order change a step.
    long Positions() const {
        const long t = NowMs() - kFirstCycleMs;
        return t < 0 ? 0 : t / kCycleMs + 1;
    }
    long OrderChanges() const {
        const long t = NowMs() - kFirstCycleMs;
        return t < 0 ? 0 : t / kOrderStepMs + 1;
    }
    // The orders count goes 1, 2, 1, 2, ...; the last ticket is new at every change.
    static std::int32_t OrdersCount(long changes) { return changes == 0 ? 0 : 1 + changes % 2; }
    static std::int64_t OrderTicket(long changes, std::int32_t index) {
        return 1000000 + changes * 4 + index;
    }

    void Timed(const char* kind, long changedAtMs) {
        if (!Log) return;
        const long sinceStart = changedAtMs - kFirstCycleMs;
        std::fprintf(Log, "%s %ld %ld\n", kind, sinceStart % kCycleMs, NowMs() - changedAtMs);
        std::fflush(Log);
    }
};

ReactionEngine& Engine() {
    static ReactionEngine engine;
    return engine;
}

} // namespace

extern "C" {
uint8_t _Shared(void) {
    return 1;
}
void _ResetAction(void) {}
void _SetLotSize(double) {}
void _SetOrderPrice(double) {}
void _SetStopLoss(double) {}
void _SetTakeProfit(double) {}
void _SetOrder(uint8_t) {}
void _SetBuy(uint8_t) {}
void _SetSell(uint8_t) {}
void _SetModify(uint8_t) {}
void _SetClose(uint8_t) {}
void _SetPause(uint8_t) {}
void _SetBreakeven(int32_t) {}
int32_t _TotalPositions(void) {
    return int32_t(Engine().Positions());
}
int32_t _TotalOrders(void) {
    return ReactionEngine::OrdersCount(Engine().OrderChanges());
}
int32_t _MaxPositions(void) {
    return 100;
}
int32_t _MaxOrders(void) {
    return 100;
}
int64_t _PositionTicket(int32_t index) {
    return index >= 1 && index <= _TotalPositions() ? index : 0;
}
int64_t _OrderTicket(int32_t index) {
    const long changes = Engine().OrderChanges();
    return index >= 1 && index <= ReactionEngine::OrdersCount(changes)
               ? ReactionEngine::OrderTicket(changes, index)
               : 0;
}
void _SetSelectedPosition(int64_t ticket) {
    ReactionEngine& e = Engine();
    if (ticket <= e.PositionsTimed) return;
    e.PositionsTimed = long(ticket);
    e.Timed("position", kFirstCycleMs + (ticket - 1) * kCycleMs);
}
void _SetSelectedOrder(int64_t ticket) {
    ReactionEngine& e = Engine();
    const long changes = long(ticket - 1000000) / 4;
    if (ticket < 1000000 || changes <= e.OrdersTimed) return;
    e.OrdersTimed = changes;
    e.Timed("order", kFirstCycleMs + (changes - 1) * kOrderStepMs);
}
int32_t _Digits(void) {
    return 5;
}
}
