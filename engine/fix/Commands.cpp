// The panel's commands: each checked against the book and the market, then sent to the venue.
// The book changes only when the venue answers, so a refused command leaves nothing behind.
#include "engine/fix/FixEngine.h"

#include <algorithm>

namespace vor::fix {
namespace {

using engine::Action;
using engine::limitReached;

bool isNewOrder(const engine::Command& c) {
    return c.action == Action::Buy || c.action == Action::Sell;
}

// It is only called for Buy or Sell, and any other action would map to Sell.
Side sideOf(const engine::Command& c) {
    return c.action == Action::Buy ? Side::Buy : Side::Sell;
}

// Passes the side as a bool. An empty result means the levels are acceptable against reference, as
// the callers read it.
std::string checkLevels(Side side, std::int64_t reference, std::int64_t sl, std::int64_t tp) {
    return engine::stopLevelsFault(side == Side::Buy, reference, sl, tp);
}

// The ticket a command is about: none for a new order, else the selected one of its list.
std::int64_t subject(const engine::Command& c) {
    // Ticket 0 means no ticket: tell() then prints the text without a ticket prefix.
    if (isNewOrder(c)) return 0;
    return c.onOrders ? c.selectedOrder : c.selectedPosition;
}

std::string commandName(const engine::Command& c) {
    return "command " + std::to_string(c.id);
}

} // namespace

// Every command is journalled with its subject before any check, so a held or refused one still
// leaves its received line.
void FixEngine::execute(const engine::Command& c) {
    journal_.notePanel(subject(c), commandName(c) + " received: " + describe(c));
    // Pause on new bar holds new orders only: a trader must always be able to get out.
    if (isNewOrder(c) && pause_) {
        // Stores the bar of arrival. advance() releases the queue once bar() passes the front
        // entry's bar: a command held in bar 100 runs in the first advance() of bar 101 or later.
        held_.push_back({c, bar()});
        note(0, commandName(c) + " held until the next bar");
        return;
    }
    run(c);
    // Writes only if a send or a book change set dirty_.
    save();
}

void FixEngine::run(const engine::Command& c) {
    // shared() is false while logged off or while a reconciliation runs, and loggedOn_ tells which
    // of the two to report.
    if (!shared())
        return refuse(c, subject(c),
                      loggedOn_ ? "the book is being reconciled with the venue"
                                : "there is no session with the venue");
    // There is no default: an action outside the three pairs does nothing.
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

// A refusal is a line the panel caused: a panel that sends command after command cannot flood
// the journal with them.
void FixEngine::refuse(const engine::Command& c, std::int64_t ticket, const std::string& why) {
    // The line goes both to the journal as a panel line and to the panel's error list.
    const std::string text = commandName(c) + " (" + describe(c) + ") rejected: " + why;
    journal_.notePanel(ticket, text);
    tell(ticket, text);
}

// ---- checks ----

bool FixEngine::quantityOf(const engine::Command& c, Qty& quantity) {
    if (!engine::usableLot(c.lot)) {
        refuse(c, 0, engine::kUnusableLot);
        return false;
    }
    // The lot is scaled by lotQuantity and converted with toQty. A lot that converts to zero or
    // less is refused next.
    quantity = toQty(*c.lot * config_.lotQuantity);
    if (quantity <= 0) {
        refuse(c, 0, "the lot size is below the smallest quantity");
        return false;
    }
    return true;
}

// The command's stop loss and take profit over the current ones; on a malformed value the
// command is refused.
bool FixEngine::stopLevels(const engine::Command& c, std::int64_t ticket, std::int64_t& sl,
                           std::int64_t& tp) {
    // The ticket is used only for the refusal line. An empty reason means sl and tp now hold the
    // levels to use.
    const std::string why = engine::takeStopLevels(c, config_.digits, sl, tp);
    if (!why.empty()) refuse(c, ticket, why);
    return why.empty();
}

// A ticket whose orders still wait for the venue's answer takes no new change: the answer
// decides what the book holds.
bool FixEngine::busy(std::int64_t ticket) const {
    return std::any_of(book_.orders.begin(), book_.orders.end(), [&](const VenueOrder& o) {
        // Only Pending, StopLoss and TakeProfit orders of the ticket count; Entry and Exit are
        // left out.
        const bool mine = o.ticket == ticket && o.role != Role::Entry && o.role != Role::Exit;
        // An order counts as busy when a replace or cancel of it has been sent, or when the venue
        // has not acknowledged it yet.
        return mine && (o.change || !o.acknowledged);
    });
}

OrderType FixEngine::restingType(Side side, std::int64_t points) const {
    // Limit when restsAsLimit judges the price against the current bid and ask, otherwise Stop.
    return engine::restsAsLimit(side == Side::Buy, points, bid_, ask_) ? OrderType::Limit
                                                                       : OrderType::Stop;
}

// ---- the commands ----

void FixEngine::openPosition(const engine::Command& c) {
    Qty quantity = 0;
    if (!quantityOf(c, quantity)) return;
    // An entry with no fill has no position yet. A partly filled entry already shows as a
    // position, so it is not counted twice.
    const auto opening = std::count_if(book_.orders.begin(), book_.orders.end(), [](auto& o) {
        return o.role == Role::Entry && o.cumQty == 0;
    });
    // With maxPositions 5, four positions and one unfilled entry give 5 >= 5, so the command is
    // refused.
    if (static_cast<std::int64_t>(book_.positions.size()) + opening >= config_.maxPositions)
        return refuse(c, 0, limitReached(config_.maxPositions, "positions"));
    VenueOrder o;
    o.clOrdId = book_.newId();
    o.role = Role::Entry;
    // The ticket number advances before the send, whether or not the send succeeds.
    o.ticket = book_.nextTicket++;
    o.side = sideOf(c);
    o.type = OrderType::Market;
    o.quantity = quantity;
    o.command = c.id;
    // The id is copied first, because o is moved into send().
    const std::string id = o.clOrdId;
    // send() adds the order to the book only when the venue takes the request; a failure leaves
    // the book unchanged.
    if (!send(std::move(o))) return refuse(c, 0, "the venue's session is down");
    note(0, commandName(c) + ": order " + id + " sent");
}

void FixEngine::placeOrder(const engine::Command& c) {
    Qty quantity = 0;
    if (!quantityOf(c, quantity)) return;
    // A missing price and one that toPoints rejects end in the same refusal.
    const auto points = c.price ? toPoints(*c.price) : std::nullopt;
    if (!points) return refuse(c, 0, engine::kUnusablePrice);
    // The quote decides limit or stop below, so no order is placed without one.
    if (bid_ == 0 || ask_ == 0)
        return refuse(c, 0, "the venue has not quoted " + config_.symbol + " yet");
    // Every Pending order counts, whether the venue has listed it or not.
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
    // The text is built before the move, because whatOf reads o.
    const std::string what = commandName(c) + ": order " + o.clOrdId + " sent: " + whatOf(o);
    if (!send(std::move(o))) return refuse(c, 0, "the venue's session is down");
    note(0, what);
}

void FixEngine::modifyPosition(const engine::Command& c) {
    const std::int64_t t = c.selectedPosition;
    Position* p = book_.position(t);
    // Ticket 0 means nothing is selected; a nonzero ticket that is not in the book is reported as
    // gone.
    if (!p) return refuse(c, t, t == 0 ? "no position is selected" : "the position is gone");
    std::int64_t sl = p->stopLoss, tp = p->takeProfit;
    if (!stopLevels(c, t, sl, tp)) return;
    // Levels on the wrong side of the market would fill at once.
    const std::int64_t closeAt = p->side == Side::Buy ? bid_ : ask_;
    // A buy closes at the bid and a sell at the ask. Without a quote in this session (0), the
    // levels are not checked against the market.
    const std::string bad = closeAt == 0 ? std::string() : checkLevels(p->side, closeAt, sl, tp);
    if (!bad.empty()) return refuse(c, t, bad);
    if (busy(t)) return refuse(c, t, "a change of it still waits for the venue");
    // The book takes the new levels at once, and protect() then brings the venue's stop and limit
    // orders in line with them.
    p->stopLoss = sl;
    p->takeProfit = tp;
    dirty_ = true;
    // protect() skips an order marked leftAsIs. Clearing the mark on every order of the ticket
    // lets it act on them again.
    for (VenueOrder& o : book_.orders)
        if (o.ticket == t) o.leftAsIs = false; // a command may ask the venue again
    note(t, commandName(c) + ": stop loss " + price(sl) + ", take profit " + price(tp));
    protect(t);
}

void FixEngine::modifyOrder(const engine::Command& c) {
    const std::int64_t t = c.selectedOrder;
    VenueOrder* o = book_.order(t, Role::Pending);
    // An order with listedAt 0 is not in orderTickets(), so it is treated as gone.
    if (!o || o->listedAt == 0)
        return refuse(c, t, t == 0 ? "no order is selected" : "the order is gone");
    if (busy(t)) return refuse(c, t, "a change of it still waits for the venue");
    // Without a price in the command, the order keeps its own.
    std::int64_t points = o->price;
    if (c.price) {
        const auto p = toPoints(*c.price);
        if (!p) return refuse(c, t, engine::kUnusablePrice);
        points = *p;
    }
    std::int64_t sl = o->stopLoss, tp = o->takeProfit;
    if (!stopLevels(c, t, sl, tp)) return;
    // A pending order's levels are judged against its own price, not the market.
    const std::string bad = checkLevels(o->side, points, sl, tp);
    if (!bad.empty()) return refuse(c, t, bad);
    // Without both quotes the type stays as it is, so then only a price change leads to a replace.
    const OrderType type = bid_ && ask_ ? restingType(o->side, points) : o->type;
    // Same price and type: the levels stay in the book only, for the position the order opens when
    // it fills.
    if (points == o->price && type == o->type) {
        // Only the levels its position will take: the venue's order stays as it is.
        o->stopLoss = sl;
        o->takeProfit = tp;
        dirty_ = true;
        note(t, commandName(c) + ": the position it opens will take stop loss " + price(sl) +
                    ", take profit " + price(tp));
        return;
    }
    // Takes a new ClOrdID, the order's own quantity, and the new price, levels and command id.
    // sendReplace() stores the change on o only if the venue takes it.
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
    // A position has at most one exit; a second close is refused while the first waits.
    if (book_.order(t, Role::Exit)) return refuse(c, t, "it is closing already");
    VenueOrder o;
    o.clOrdId = book_.newId();
    o.role = Role::Exit;
    o.ticket = t;
    o.side = opposite(p->side);
    o.type = OrderType::Market;
    // The position's whole quantity, so a Close never nets against other positions.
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
    // On success sendCancel() has stored the change on o, which the note below reads for its
    // ClOrdID.
    if (!sendCancel(*o, c.id)) return refuse(c, t, "the venue's session is down");
    note(t,
         commandName(c) + ": cancel " + o->change->clOrdId + " of order " + o->clOrdId + " sent");
}

} // namespace vor::fix
