/*
 * Fakes the engine's C entry points with one shared recorder. Each extern "C" function logs its
 * name, with its argument as text, after calling BeforeCall, and answers from the public fields
 * the tests set: the ticket lists, the count overrides, Digits and Shared. The setters also store
 * their value, so tests can read the selection, breakeven and pause. Only, LogWithout and Commands
 * filter the log by call name alone, whatever the argument. Reset restores the defaults between
 * tests.
 */
#include "tests/support/RecordingEngine.h"

#include "engine/LibraryFuncs.h"

#include <algorithm>
#include <charconv>

namespace vor::test {

RecordingEngine& RecordingEngine::Instance() {
    static RecordingEngine engine;
    return engine;
}

// The defaults are shared, empty lists, room for 100 of each, five digits, nothing selected and no
// pause.
void RecordingEngine::Reset() {
    Shared = true;
    Positions.clear();
    Orders.clear();
    PositionsCountOverride.reset();
    OrdersCountOverride.reset();
    MaxPositions = 100;
    MaxOrders = 100;
    Digits = 5;
    BeforeCall = nullptr;
    Log.clear();
    SelectedPosition = 0;
    SelectedOrder = 0;
    Breakeven = 0;
    Pause = false;
}

// The name is the entry up to '(' or the whole entry: "_SetSelectedPosition(103)" matches
// "_SetSelectedPosition".
static bool Named(std::string_view entry, std::initializer_list<std::string_view> names) {
    const auto name = entry.substr(0, entry.find('('));
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string>
RecordingEngine::LogWithout(std::initializer_list<std::string_view> names) const {
    std::vector<std::string> out;
    for (const auto& e : Log)
        if (!Named(e, names)) out.push_back(e);
    return out;
}

// Drops the count, digits and ticket queries; calls to _Shared, _MaxPositions and _MaxOrders stay.
std::vector<std::string> RecordingEngine::Commands() const {
    return LogWithout(
        {"_TotalPositions", "_TotalOrders", "_Digits", "_PositionTicket", "_OrderTicket"});
}

std::vector<std::string>
RecordingEngine::Only(std::initializer_list<std::string_view> names) const {
    std::vector<std::string> out;
    for (const auto& e : Log)
        if (Named(e, names)) out.push_back(e);
    return out;
}

// BeforeCall runs before the entry is logged and before the caller reads its value, so a change it
// makes to Positions is already seen in the count that _TotalPositions returns.
void RecordingEngine::Record(std::string_view name) {
    if (BeforeCall) BeforeCall(name);
    Log.emplace_back(name);
}

void RecordingEngine::Record(std::string_view name, const std::string& arg) {
    if (BeforeCall) BeforeCall(name);
    Log.push_back(std::string(name) + "(" + arg + ")");
}

// An override wins over the list, so the count can be negative or larger than the list it reports
// on.
std::int32_t RecordingEngine::PositionsCount() const {
    return PositionsCountOverride ? *PositionsCountOverride : std::int32_t(Positions.size());
}

std::int32_t RecordingEngine::OrdersCount() const {
    return OrdersCountOverride ? *OrdersCountOverride : std::int32_t(Orders.size());
}

// to_chars without a format gives the shortest text that reads back as the same double, for
// example 12.5 gives "12.5".
std::string ExactText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace vor::test

using vor::test::RecordingEngine;

namespace {
RecordingEngine& E() {
    return RecordingEngine::Instance();
}
// The cast to unsigned prints the byte as a number, not as a character.
std::string B(uint8_t v) {
    return std::to_string(unsigned(v));
}
// Indexes count from 1, and any index outside 1..size gives 0: with {21, 22}, index 2 gives 22 and
// index 3 gives 0.
std::int64_t TicketAt(const std::vector<std::int64_t>& list, int32_t index) {
    return index >= 1 && std::size_t(index) <= list.size() ? list[std::size_t(index) - 1] : 0;
}
} // namespace

extern "C" {

uint8_t _Shared(void) {
    E().Record("_Shared");
    return E().Shared ? 1 : 0;
}
void _ResetAction(void) {
    E().Record("_ResetAction");
}
void _SetLotSize(double lot) {
    E().Record("_SetLotSize", vor::test::ExactText(lot));
}
void _SetOrderPrice(double price) {
    E().Record("_SetOrderPrice", vor::test::ExactText(price));
}
void _SetStopLoss(double price) {
    E().Record("_SetStopLoss", vor::test::ExactText(price));
}
void _SetTakeProfit(double price) {
    E().Record("_SetTakeProfit", vor::test::ExactText(price));
}
void _SetOrder(uint8_t on) {
    E().Record("_SetOrder", B(on));
}
void _SetBuy(uint8_t on) {
    E().Record("_SetBuy", B(on));
}
void _SetSell(uint8_t on) {
    E().Record("_SetSell", B(on));
}
void _SetModify(uint8_t on) {
    E().Record("_SetModify", B(on));
}
void _SetClose(uint8_t on) {
    E().Record("_SetClose", B(on));
}
void _SetPause(uint8_t on) {
    E().Record("_SetPause", B(on));
    // Any nonzero byte counts as on.
    E().Pause = on != 0;
}
void _SetBreakeven(int32_t points) {
    E().Record("_SetBreakeven", std::to_string(points));
    E().Breakeven = points;
}
int32_t _TotalPositions(void) {
    E().Record("_TotalPositions");
    return E().PositionsCount();
}
int32_t _TotalOrders(void) {
    E().Record("_TotalOrders");
    return E().OrdersCount();
}
int32_t _MaxPositions(void) {
    E().Record("_MaxPositions");
    return E().MaxPositions;
}
int32_t _MaxOrders(void) {
    E().Record("_MaxOrders");
    return E().MaxOrders;
}
int64_t _PositionTicket(int32_t index) {
    E().Record("_PositionTicket", std::to_string(index));
    return TicketAt(E().Positions, index);
}
int64_t _OrderTicket(int32_t index) {
    E().Record("_OrderTicket", std::to_string(index));
    return TicketAt(E().Orders, index);
}
void _SetSelectedPosition(int64_t ticket) {
    E().Record("_SetSelectedPosition", std::to_string(ticket));
    E().SelectedPosition = ticket;
}
void _SetSelectedOrder(int64_t ticket) {
    E().Record("_SetSelectedOrder", std::to_string(ticket));
    E().SelectedOrder = ticket;
}
int32_t _Digits(void) {
    E().Record("_Digits");
    return E().Digits;
}

} // extern "C"
