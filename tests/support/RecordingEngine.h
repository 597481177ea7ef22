#pragma once
// A stand-in for libVorandel.so in unit tests: it implements the 22 engine functions, logs
// every call with its arguments in order and answers from a state the test scripts.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::test {

class RecordingEngine {
  public:
    // The one engine of the process, as the real library is.
    static RecordingEngine& Instance();

    // Back to a fresh engine: shared, no positions or orders, 5 digits, room for 100 of each,
    // an empty log and no hook.
    void Reset();

    // ---- scripted state (a test changes it between ticks) ----
    bool Shared = true;
    std::vector<std::int64_t> Positions; // engine index i is Positions[i - 1]
    std::vector<std::int64_t> Orders;
    // A count reported in place of the list's size (an engine that reports more than it
    // lists, or a negative count). Ticket reads outside the list answer 0.
    std::optional<std::int32_t> PositionsCountOverride;
    std::optional<std::int32_t> OrdersCountOverride;
    std::int32_t MaxPositions = 100;
    std::int32_t MaxOrders = 100;
    std::int32_t Digits = 5;

    // Called with the function's name before each call is answered, so a test can change
    // the engine between two questions of one refresh.
    std::function<void(std::string_view)> BeforeCall;

    // ---- what the panel told the engine ----
    // Every call in order, written as "_Name" or "_Name(arg)": reals in their shortest exact
    // form ("_SetLotSize(0.12)"), Bools as 0/1, tickets and ints in decimal.
    std::vector<std::string> Log;
    // The log without the calls named (the polling questions, typically).
    std::vector<std::string> LogWithout(std::initializer_list<std::string_view> names) const;
    // The log without the polling questions of the update timer and the capture naming:
    // _TotalPositions, _TotalOrders, _Digits, _PositionTicket, _OrderTicket.
    std::vector<std::string> Commands() const;
    // Only the calls with the given names.
    std::vector<std::string> Only(std::initializer_list<std::string_view> names) const;
    void ClearLog() { Log.clear(); }

    // Last values set, for tests that only care about the outcome.
    std::int64_t SelectedPosition = 0;
    std::int64_t SelectedOrder = 0;
    std::int32_t Breakeven = 0;
    bool Pause = false;

    // Internal: used by the exported functions.
    void Record(std::string_view name);
    void Record(std::string_view name, const std::string& arg);
    std::int32_t PositionsCount() const;
    std::int32_t OrdersCount() const;

  private:
    RecordingEngine() = default;
};

// Shortest text that reads back as the same double ("0.12", "9999.99999", "1e-05").
std::string ExactText(double v);

} // namespace vor::test
