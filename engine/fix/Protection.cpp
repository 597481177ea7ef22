// A position's stop loss and take profit live at the venue as a stop and a limit order on the
// other side, for the position's quantity. protect() makes the venue's orders match the book:
// placed where a level is set, replaced (35=G) where the level or the quantity moved,
// cancelled where the level is gone or the position closed. It is the one place that decides
// this; every change of a position's levels or quantity calls it, and it waits while the
// venue has not answered the last request about an order.
#include "engine/fix/FixEngine.h"

#include <set>

namespace vor::fix {

void FixEngine::protectAll() {
    std::set<std::int64_t> tickets;
    for (const Position& p : book_.positions)
        tickets.insert(p.ticket);
    for (const VenueOrder& o : book_.orders)
        if (o.role == Role::StopLoss || o.role == Role::TakeProfit) tickets.insert(o.ticket);
    for (std::int64_t t : tickets)
        protect(t);
}

void FixEngine::protect(std::int64_t ticket) {
    protect(ticket, Role::StopLoss);
    protect(ticket, Role::TakeProfit);
}

void FixEngine::protect(std::int64_t ticket, Role role) {
    // Until the book is reconciled, what the venue holds is not known.
    if (!shared() || ticket == 0) return;
    const Position* p = book_.position(ticket);
    const std::int64_t level = !p ? 0 : role == Role::StopLoss ? p->stopLoss : p->takeProfit;
    const Qty quantity = p ? p->quantity : 0;
    const char* name = role == Role::StopLoss ? "stop loss" : "take profit";
    VenueOrder* o = book_.order(ticket, role);
    if (o && (o->change || !o->acknowledged || o->leftAsIs)) return;
    if (!o) {
        if (level == 0 || quantity == 0) return;
        VenueOrder placed;
        placed.clOrdId = book_.newId();
        placed.role = role;
        placed.ticket = ticket;
        placed.side = opposite(p->side);
        placed.type = role == Role::StopLoss ? OrderType::Stop : OrderType::Limit;
        placed.quantity = quantity;
        placed.price = level;
        const std::string what =
            std::string(name) + " sent: " + whatOf(placed) + " (" + placed.clOrdId + ")";
        if (send(std::move(placed))) note(ticket, what);
        return;
    }
    if (level == 0 || quantity == 0) {
        if (sendCancel(*o, 0))
            note(ticket, std::string("cancel of the ") + name + " sent (" + o->clOrdId + ")");
        return;
    }
    // A replace names the order's whole quantity, what already filled included.
    const Qty wanted = o->cumQty + quantity;
    if (o->price == level && o->quantity == wanted) return;
    OrderChange change{OrderChange::Kind::Replace, book_.newId(), o->type, wanted, level, 0, 0, 0};
    const std::string id = change.clOrdId;
    if (sendReplace(*o, std::move(change)))
        note(ticket, std::string("replace of the ") + name + " sent: " + price(level) + " for " +
                         lots(quantity) + " lots (" + id + ")");
}

} // namespace vor::fix
