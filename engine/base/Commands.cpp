/*
 * Turns the panel's calls into commands: resetAction opens an empty Command, the value setters
 * fill it only while it is open, and the first true action flag moves it out, numbered and stamped
 * with the current selections, leaving nothing open. Any call that finds no open command is
 * journalled as a panel line and otherwise ignored. describe renders a submitted command for the
 * journal.
 */
#include "engine/base/Commands.h"

#include "engine/base/Numbers.h"

namespace vor::engine {

std::string describe(const Command& c) {
    // The leading space lets Modify build "modify order" or "modify position" by plain
    // concatenation.
    std::string what = c.onOrders ? " order" : " position";
    switch (c.action) {
    case Action::Buy:
    case Action::Sell: {
        std::string s = std::string(c.action == Action::Buy ? "buy" : "sell") +
                        (c.onOrders ? " pending" : "") +
                        (c.lot ? " " + formatNumber(*c.lot) + " lots" : " (no lot size)");
        // Only a pending order shows a price; a market buy or sell leaves out any price set.
        // Example: pending buy, lot 0.1, price 1.1 gives "buy pending 0.1 lots at 1.1".
        if (c.onOrders) s += c.price ? " at " + formatNumber(*c.price) : " (no price)";
        return s;
    }
    case Action::Modify: {
        std::string s = "modify" + what;
        if (c.onOrders && c.price) s += " price " + formatNumber(*c.price);
        if (c.stopLoss) s += " stop loss " + formatNumber(*c.stopLoss);
        if (c.takeProfit) s += " take profit " + formatNumber(*c.takeProfit);
        return s;
    }
    case Action::Close:
        return c.onOrders ? "delete order" : "close position";
    }
    return "?";
}

bool CommandAssembly::isOpen(const char* call) {
    if (open_) return true;
    journal_.notePanel(0, std::string(call) +
                              " ignored: no command is open (a command starts with _ResetAction)");
    return false;
}

void CommandAssembly::resetAction() {
    open_.emplace();
}

void CommandAssembly::setLotSize(double lot) {
    if (isOpen("_SetLotSize")) open_->lot = lot;
}
void CommandAssembly::setOrderPrice(double p) {
    if (isOpen("_SetOrderPrice")) open_->price = p;
}
void CommandAssembly::setStopLoss(double p) {
    if (isOpen("_SetStopLoss")) open_->stopLoss = p;
}
void CommandAssembly::setTakeProfit(double p) {
    if (isOpen("_SetTakeProfit")) open_->takeProfit = p;
}
void CommandAssembly::setOrder(bool on) {
    if (isOpen("_SetOrder")) open_->onOrders = on;
}

std::optional<Command> CommandAssembly::setAction(Action action, bool on) {
    // A flag of false counts as not set; outside an open command a flag never revives the
    // values of a command that was already submitted.
    if (!on) return std::nullopt;
    // Indexed by the enumerator's value, so this order must match Buy, Sell, Modify, Close.
    static constexpr const char* names[] = {"_SetBuy", "_SetSell", "_SetModify", "_SetClose"};
    if (!isOpen(names[static_cast<int>(action)])) return std::nullopt;
    Command c = std::move(*open_);
    // With open_ emptied, a second flag sent without a new _ResetAction finds nothing open and
    // submits nothing.
    open_.reset();
    c.id = nextId_++;
    c.action = action;
    c.selectedPosition = selectedPosition_;
    c.selectedOrder = selectedOrder_;
    return c;
}

void CommandAssembly::drop(const std::string& why) {
    if (!open_) return;
    open_.reset();
    journal_.notePanel(0, "open command dropped: " + why);
}

void CommandAssembly::callLost(LostCall call, const std::string& why) {
    drop("a call of it was dropped (" + why + ")");
    if (call == LostCall::SelectedPosition) selectPosition(0);
    if (call == LostCall::SelectedOrder) selectOrder(0);
}

} // namespace vor::engine
