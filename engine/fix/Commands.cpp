// The panel's commands: each checked against the book and the market, then sent to the venue.
// The book changes only when the venue answers, so a refused command leaves nothing behind.
#include "engine/fix/FixEngine.h"

#include <algorithm>
#include <cmath>

namespace vor::fix {
namespace {

constexpr double kMaxScaledPrice = 1e15; // keeps points far inside int64

using engine::Action;

bool isNewOrder(const engine::Command& c) {
    return c.action == Action::Buy || c.action == Action::Sell;
}

Side sideOf(const engine::Command& c) {
    return c.action == Action::Buy ? Side::Buy : Side::Sell;
}

std::string limitReached(std::int32_t max, const char* what) {
    return "the maximum of " + std::to_string(max) + " " + what + " is reached";
}

// Buy: stop loss below the reference, take profit above it; sell the other way round.
std::string checkLevels(Side side, std::int64_t ref, std::int64_t sl, std::int64_t tp) {
    const bool buy = side == Side::Buy;
    if (sl != 0 && (buy ? sl >= ref : sl <= ref))
        return buy ? "the stop loss is not below the price"
                   : "the stop loss is not above the price";
    if (tp != 0 && (buy ? tp <= ref : tp >= ref))
        return buy ? "the take profit is not above the price"
                   : "the take profit is not below the price";
    return {};
}

// The ticket a command is about: none for a new order, else the selected one of its list.
std::int64_t subject(const engine::Command& c) {
    if (isNewOrder(c)) return 0;
    return c.onOrders ? c.selectedOrder : c.selectedPosition;
}

std::string commandName(const engine::Command& c) {
    return "command " + std::to_string(c.id);
}

} // namespace

void FixEngine::execute(const engine::Command& c) {
    note(subject(c), commandName(c) + " received: " + describe(c));
    // Pause on new bar holds new orders only: a trader must always be able to get out.
    if (isNewOrder(c) && pause_) {
        held_.push_back({c, bar()});
        note(0, commandName(c) + " held until the next bar");
        return;
    }
    run(c);
    save();
}

void FixEngine::run(const engine::Command& c) {
    if (!shared())
        return refuse(c, subject(c),
                      loggedOn_ ? "the book is being reconciled with the venue"
                                : "there is no session with the venue");
    switch (c.action) {
    case Action::Buy:
    case Action::Sell:
        return c.onOrders ? placeOrder(c) : openPosition(c);
    case Action::Modify:
        return c.onOrders ? modifyOrder(c) : modifyPosition(c);
    case Action::Close:
        return c.onOrders ? deleteOrder(c) : closePosition(c);
    }
}

void FixEngine::refuse(const engine::Command& c, std::int64_t ticket, const std::string& why) {
    fail(ticket, commandName(c) + " (" + describe(c) + ") rejected: " + why);
}

// ---- checks ----

bool FixEngine::quantityOf(const engine::Command& c, Qty& quantity) {
    if (!c.lot || !std::isfinite(*c.lot) || *c.lot <= 0) {
        refuse(c, 0, "the lot size is not a positive finite number");
        return false;
    }
    quantity = toQty(*c.lot * config_.lotQuantity);
    if (quantity <= 0) {
        refuse(c, 0, "the lot size is below the smallest quantity");
        return false;
    }
    return true;
}

std::optional<std::int64_t> FixEngine::toPoints(double p) const {
    if (!std::isfinite(p) || p <= 0) return std::nullopt;
    const double scaled = p * pointsPerUnit_;
    if (!(scaled < kMaxScaledPrice)) return std::nullopt;
    const auto points = static_cast<std::int64_t>(std::llround(scaled));
    if (points <= 0) return std::nullopt; // finer than one point
    return points;
}

// The command's stop loss and take profit over the current ones: unchanged when the command
// did not set one, none for 0. On a malformed value the command is refused.
bool FixEngine::stopLevels(const engine::Command& c, std::int64_t ticket, std::int64_t& sl,
                           std::int64_t& tp) {
    auto level = [&](const std::optional<double>& value, std::int64_t& out, const char* name) {
        if (!value) return true;
        if (*value == 0) {
            out = 0;
            return true;
        }
        if (auto p = toPoints(*value)) {
            out = *p;
            return true;
        }
        refuse(c, ticket, std::string("the ") + name + " is not 0 or a positive finite number");
        return false;
    };
    return level(c.stopLoss, sl, "stop loss") && level(c.takeProfit, tp, "take profit");
}

// A ticket whose orders still wait for the venue's answer takes no new change: the answer
// decides what the book holds.
bool FixEngine::busy(std::int64_t ticket) const {
    return std::any_of(book_.orders.begin(), book_.orders.end(), [&](const VenueOrder& o) {
        const bool mine = o.ticket == ticket && o.role != Role::Entry && o.role != Role::Exit;
        return mine && (o.change || !o.acknowledged);
    });
}

// A pending order rests as a limit where the market must come to it, as a stop where it must
// go through it: buy limit below the ask, buy stop above; sell limit above the bid, sell stop
// below.
OrderType FixEngine::restingType(Side side, std::int64_t points) const {
    if (side == Side::Buy) return points < ask_ ? OrderType::Limit : OrderType::Stop;
    return points > bid_ ? OrderType::Limit : OrderType::Stop;
}

// ---- the commands ----

void FixEngine::openPosition(const engine::Command& c) {
    Qty quantity = 0;
    if (!quantityOf(c, quantity)) return;
    const auto opening = std::count_if(book_.orders.begin(), book_.orders.end(), [](auto& o) {
        return o.role == Role::Entry && o.cumQty == 0;
    });
    if (static_cast<std::int64_t>(book_.positions.size()) + opening >= config_.maxPositions)
        return refuse(c, 0, limitReached(config_.maxPositions, "positions"));
    VenueOrder o;
    o.clOrdId = book_.newId();
    o.role = Role::Entry;
    o.ticket = book_.nextTicket++;
    o.side = sideOf(c);
    o.type = OrderType::Market;
    o.quantity = quantity;
    o.command = c.id;
    const std::string id = o.clOrdId;
    if (!send(std::move(o))) return refuse(c, 0, "the venue's session is down");
    note(0, commandName(c) + ": order " + id + " sent");
}

void FixEngine::placeOrder(const engine::Command& c) {
    Qty quantity = 0;
    if (!quantityOf(c, quantity)) return;
    const auto points = c.price ? toPoints(*c.price) : std::nullopt;
    if (!points) return refuse(c, 0, "the order price is not a positive finite number");
    if (bid_ == 0 || ask_ == 0)
        return refuse(c, 0, "the venue has not quoted " + config_.symbol + " yet");
    const auto pending = std::count_if(book_.orders.begin(), book_.orders.end(),
                                       [](auto& o) { return o.role == Role::Pending; });
    if (pending >= config_.maxOrders)
        return refuse(c, 0, limitReached(config_.maxOrders, "pending orders"));
    VenueOrder o;
    o.clOrdId = book_.newId();
    o.role = Role::Pending;
    o.ticket = book_.nextTicket++;
    o.side = sideOf(c);
    o.type = restingType(o.side, *points);
    o.quantity = quantity;
    o.price = *points;
    o.command = c.id;
    const std::string what = commandName(c) + ": order " + o.clOrdId + " sent: " + whatOf(o);
    if (!send(std::move(o))) return refuse(c, 0, "the venue's session is down");
    note(0, what);
}

void FixEngine::modifyPosition(const engine::Command& c) {
    const std::int64_t t = c.selectedPosition;
    Position* p = book_.position(t);
    if (!p) return refuse(c, t, t == 0 ? "no position is selected" : "the position is gone");
    std::int64_t sl = p->stopLoss, tp = p->takeProfit;
    if (!stopLevels(c, t, sl, tp)) return;
    // Levels on the wrong side of the market would fill at once.
    const std::int64_t closeAt = p->side == Side::Buy ? bid_ : ask_;
    const std::string bad = closeAt == 0 ? std::string() : checkLevels(p->side, closeAt, sl, tp);
    if (!bad.empty()) return refuse(c, t, bad);
    if (busy(t)) return refuse(c, t, "a change of it still waits for the venue");
    p->stopLoss = sl;
    p->takeProfit = tp;
    dirty_ = true;
    for (VenueOrder& o : book_.orders)
        if (o.ticket == t) o.leftAsIs = false; // a command may ask the venue again
    note(t, commandName(c) + ": stop loss " + price(sl) + ", take profit " + price(tp));
    protect(t);
}

void FixEngine::modifyOrder(const engine::Command& c) {
    const std::int64_t t = c.selectedOrder;
    VenueOrder* o = book_.order(t, Role::Pending);
    if (!o || o->listedAt == 0)
        return refuse(c, t, t == 0 ? "no order is selected" : "the order is gone");
    if (busy(t)) return refuse(c, t, "a change of it still waits for the venue");
    std::int64_t points = o->price;
    if (c.price) {
        const auto p = toPoints(*c.price);
        if (!p) return refuse(c, t, "the order price is not a positive finite number");
        points = *p;
    }
    std::int64_t sl = o->stopLoss, tp = o->takeProfit;
    if (!stopLevels(c, t, sl, tp)) return;
    const std::string bad = checkLevels(o->side, points, sl, tp);
    if (!bad.empty()) return refuse(c, t, bad);
    const OrderType type = bid_ && ask_ ? restingType(o->side, points) : o->type;
    if (points == o->price && type == o->type) {
        // Only the levels its position will take: the venue's order stays as it is.
        o->stopLoss = sl;
        o->takeProfit = tp;
        dirty_ = true;
        note(t, commandName(c) + ": the position it opens will take stop loss " + price(sl) +
                    ", take profit " + price(tp));
        return;
    }
    OrderChange change{
        OrderChange::Kind::Replace, book_.newId(), type, o->quantity, points, sl, tp, c.id};
    const std::string id = change.clOrdId;
    if (!sendReplace(*o, std::move(change))) return refuse(c, t, "the venue's session is down");
    note(t, commandName(c) + ": replace " + id + " of order " + o->clOrdId + " sent");
}

void FixEngine::closePosition(const engine::Command& c) {
    const std::int64_t t = c.selectedPosition;
    const Position* p = book_.position(t);
    if (!p) return refuse(c, t, t == 0 ? "no position is selected" : "the position is gone");
    if (book_.order(t, Role::Exit)) return refuse(c, t, "it is closing already");
    VenueOrder o;
    o.clOrdId = book_.newId();
    o.role = Role::Exit;
    o.ticket = t;
    o.side = opposite(p->side);
    o.type = OrderType::Market;
    o.quantity = p->quantity;
    o.command = c.id;
    const std::string id = o.clOrdId;
    if (!send(std::move(o))) return refuse(c, t, "the venue's session is down");
    note(t, commandName(c) + ": order " + id + " sent to close it");
}

void FixEngine::deleteOrder(const engine::Command& c) {
    const std::int64_t t = c.selectedOrder;
    VenueOrder* o = book_.order(t, Role::Pending);
    if (!o || o->listedAt == 0)
        return refuse(c, t, t == 0 ? "no order is selected" : "the order is gone");
    if (busy(t)) return refuse(c, t, "a change of it still waits for the venue");
    if (!sendCancel(*o, c.id)) return refuse(c, t, "the venue's session is down");
    note(t,
         commandName(c) + ": cancel " + o->change->clOrdId + " of order " + o->clOrdId + " sent");
}

} // namespace vor::fix
