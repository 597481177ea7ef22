// The command as the panel builds it with the engine library's calls: _ResetAction opens a
// command, values follow, _SetOrder(true) puts it on pending orders, and the first action flag
// set to true submits it with the selection of that moment. Values and flags outside an open
// command belong to no command and are ignored. Every engine that takes the panel's calls, in
// process or through the protocol, assembles its commands by this one rule.
#pragma once

#include "engine/base/Journal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vor::engine {

enum class Action { Buy, Sell, Modify, Close };

// A submitted command, with the selection of the moment it was submitted.
struct Command {
    std::uint64_t id = 0; // the engine's count of submitted commands, from 1
    Action action = Action::Buy;
    bool onOrders = false;
    std::optional<double> lot, price, stopLoss, takeProfit;
    std::int64_t selectedPosition = 0, selectedOrder = 0;
};

// What the journal calls a command: "buy 0.1 lots", "modify order price 1.1", "delete order".
std::string describe(const Command& c);

// Which call a line that an engine could not use may have been.
enum class LostCall { Other, SelectedPosition, SelectedOrder };

// The open command and the selections, as the panel's calls build them. The calls it ignores
// and the commands it drops are journalled as lines the panel caused. Not thread-safe: its
// owner keeps it behind its engine's lock.
class CommandAssembly {
  public:
    explicit CommandAssembly(Journal& journal) : journal_(journal) {}

    void resetAction();
    void setLotSize(double lot);
    void setOrderPrice(double price);
    void setStopLoss(double price);
    void setTakeProfit(double price);
    void setOrder(bool on);
    // A flag of true submits the open command as `action`: the command, numbered, with the
    // selection of this moment. Nothing for a flag of false, or outside an open command.
    std::optional<Command> setAction(Action action, bool on);

    // The selections act at once; a command takes them when it is submitted.
    void selectPosition(std::int64_t ticket) { selectedPosition_ = ticket; }
    void selectOrder(std::int64_t ticket) { selectedOrder_ = ticket; }
    std::int64_t selectedPosition() const { return selectedPosition_; }
    std::int64_t selectedOrder() const { return selectedOrder_; }

    // Forgets a command opened but not submitted (its panel went away), so that values sent
    // before the next _ResetAction find no command, as they would in a fresh engine.
    void drop(const std::string& why);
    // A line that may have been one of the panel's calls was lost: the open command must not
    // run without it (a lost _SetOrder would turn a Delete into a Close), and a lost selection
    // selects none rather than a ticket the panel may no longer show.
    void callLost(LostCall call, const std::string& why);

  private:
    bool isOpen(const char* call); // journals a call that finds no command open

    Journal& journal_;
    std::optional<Command> open_; // its action, number and selection are set at submission
    std::uint64_t nextId_ = 1;
    std::int64_t selectedPosition_ = 0, selectedOrder_ = 0;
};

} // namespace vor::engine
