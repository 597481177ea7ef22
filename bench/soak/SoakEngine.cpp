// An engine that trades by itself, for the soak run: every step of its own clock a position or
// an order opens or closes, in a fixed pattern, so the panel re-reads its lists, moves its
// selection and (with "Save screen" on) takes a capture again and again. No thread: the state
// is worked out from the clock whenever the panel asks.
#include "engine/LibraryFuncs.h"

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The list sizes cycle 0, 1, 2, 3, 2, 1, 0, ...: each step opens or closes one ticket.
constexpr int kCycle[] = {0, 1, 2, 3, 2, 1};
constexpr int kCycleLength = sizeof kCycle / sizeof kCycle[0];

struct SoakList {
    std::vector<std::int64_t> Tickets;
    std::int64_t NextTicket;

    // Grows by a new ticket or closes one, alternating between the oldest and the newest.
    void Resize(int size, long step) {
        while (int(Tickets.size()) < size)
            Tickets.push_back(NextTicket++);
        while (int(Tickets.size()) > size) {
            if (step % 2)
                Tickets.erase(Tickets.begin());
            else
                Tickets.pop_back();
        }
    }
};

struct SoakEngine {
    Clock::time_point Start = Clock::now();
    long StepMs = 300;
    long Step = -1;
    SoakList Positions{{}, 1};
    SoakList Orders{{}, 100001};

    SoakEngine() {
        if (const char* ms = std::getenv("VORANDEL_SOAK_STEP_MS"); ms && std::atol(ms) > 0)
            StepMs = std::atol(ms);
    }

    // Positions change on even steps, orders on odd ones.
    void Advance() {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
        const long now = long(elapsed / StepMs);
        while (Step < now) {
            ++Step;
            SoakList& list = Step % 2 ? Orders : Positions;
            list.Resize(kCycle[(Step / 2) % kCycleLength], Step / 2);
        }
    }

    static std::int64_t At(const SoakList& list, std::int32_t index) {
        return index >= 1 && index <= std::int32_t(list.Tickets.size())
                   ? list.Tickets[std::size_t(index - 1)]
                   : 0;
    }
};

SoakEngine& Engine() {
    static SoakEngine engine;
    engine.Advance();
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
    return int32_t(Engine().Positions.Tickets.size());
}
int32_t _TotalOrders(void) {
    return int32_t(Engine().Orders.Tickets.size());
}
int32_t _MaxPositions(void) {
    return 100;
}
int32_t _MaxOrders(void) {
    return 100;
}
int64_t _PositionTicket(int32_t index) {
    return SoakEngine::At(Engine().Positions, index);
}
int64_t _OrderTicket(int32_t index) {
    return SoakEngine::At(Engine().Orders, index);
}
void _SetSelectedPosition(int64_t) {}
void _SetSelectedOrder(int64_t) {}
int32_t _Digits(void) {
    return 5;
}
}
