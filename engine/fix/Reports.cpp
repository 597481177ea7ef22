// The venue's reports on our orders: acknowledgements, fills, replaces, cancels and rejects,
// and the status answers of a reconciliation. Fills count by CumQty, the venue's running total
// for the order, so a report seen twice (a resend after a lost connection, a status answer
// after the fill's own report) adds nothing the second time.
#include "engine/fix/FixEngine.h"

namespace vor::fix {
namespace {

// ExecType (150) and OrdStatus (39) values.
constexpr char kNew = '0', kPartial = '1', kFilled = '2', kDoneForDay = '3', kCanceled = '4',
               kReplaced = '5', kPendingCancel = '6', kRejected = '8', kPendingNew = 'A',
               kExpired = 'C', kPendingReplace = 'E', kTrade = 'F', kOrderStatus = 'I';
constexpr int kUnknownOrder = 5; // OrdRejReason

const char* sideName(Side side) {
    return side == Side::Buy ? "buy" : "sell";
}

const char* roleName(Role role) {
    switch (role) {
    case Role::StopLoss:
        return "stop loss";
    case Role::TakeProfit:
        return "take profit";
    default:
        return "order";
    }
}

bool isProtection(Role role) {
    return role == Role::StopLoss || role == Role::TakeProfit;
}

} // namespace

std::string FixEngine::whatOf(const VenueOrder& o) const {
    std::string s = sideName(o.side);
    if (o.type == OrderType::Limit) s += " limit";
    if (o.type == OrderType::Stop) s += " stop";
    s += " " + lots(o.quantity) + " lots";
    s += o.type == OrderType::Market ? " at market" : " at " + price(o.price);
    return s;
}

void FixEngine::onExecution(const Execution& e) {
    VenueOrder* o = book_.find(e.clOrdId, e.origClOrdId, e.orderId);
    if (!o) {
        unknownReport(e);
    } else {
        // A refusal's OrderID names no order ("NONE" at many venues).
        if (!e.orderId.empty() && o->orderId.empty() && e.ordStatus != kRejected)
            o->orderId = e.orderId;
        switch (e.execType) {
        case kNew:
        case kPendingNew:
        case kPendingCancel:
        case kPendingReplace:
            acknowledge(*o);
            break;
        case kReplaced:
            replaced(*o, e);
            break;
        case kCanceled:
        case kExpired:
        case kDoneForDay:
            ended(*o, e);
            break;
        case kRejected:
            if (o->change && e.clOrdId == o->change->clOrdId)
                changeRefused(*o, e.text);
            else
                refused(*o, e.text);
            break;
        case kOrderStatus:
            statusAnswered(*o, e);
            break;
        case kTrade:
        case kPartial: // the fills of FIX 4.2's ExecTypes, still sent by some venues
        case kFilled:
            acknowledge(*o);
            applyFills(*o, e);
            break;
        default:
            note(o->ticket, std::string("report of ExecType ") + e.execType + " for order " +
                                o->clOrdId + " left aside" + because(e.text));
        }
    }
    if (reconciliation_ && !e.massStatusReqId.empty()) massStatusAnswered(e);
    checkReconciled();
}

void FixEngine::acknowledge(VenueOrder& o) {
    if (o.acknowledged) return;
    o.acknowledged = true;
    dirty_ = true;
    if (o.role == Role::Pending && o.listedAt == 0) {
        o.listedAt = book_.nextListed++;
        note(o.ticket, "order placed: " + whatOf(o) + " (" + o.clOrdId + ")");
    }
    if (isProtection(o.role)) {
        note(o.ticket,
             std::string(roleName(o.role)) + " placed: " + whatOf(o) + " (" + o.clOrdId + ")");
        protect(o.ticket); // a change that waited for this answer
    }
}

// ---- fills ----

void FixEngine::applyFills(VenueOrder& o, const Execution& e) {
    const Qty cum = toQty(e.cumQty);
    if (cum <= o.cumQty) return;
    const Qty delta = cum - o.cumQty;
    o.cumQty = cum;
    if (e.avgPx > 0)
        o.avgPx = e.avgPx;
    else if (e.lastPx > 0)
        o.avgPx = e.lastPx;
    // The fill's own price where the report is about this fill alone.
    const double fillPrice = e.lastPx > 0 && toQty(e.lastQty) == delta ? e.lastPx : o.avgPx;
    dirty_ = true;
    const bool opens = o.role == Role::Entry || o.role == Role::Pending;
    if (opens)
        grow(o, delta);
    else
        shrink(o, delta, fillPrice);
    const std::int64_t position = o.role == Role::Pending ? o.fillTicket : o.ticket;
    if (o.cumQty >= o.quantity) {
        if (o.role == Role::Pending)
            note(o.ticket, "order filled: position " + std::to_string(o.fillTicket));
        finish(o); // before protect(): a filled stop loss is not cancelled again
    }
    protect(position);
}

void FixEngine::grow(VenueOrder& o, Qty delta) {
    if (o.role == Role::Pending && o.fillTicket == 0) o.fillTicket = book_.nextTicket++;
    const std::int64_t t = o.role == Role::Entry ? o.ticket : o.fillTicket;
    Position* p = book_.position(t);
    if (p) {
        p->quantity += delta;
        p->openPrice = o.avgPx;
        note(t, "position grew by " + lots(delta) + " to " + lots(p->quantity) + " lots (" +
                    o.clOrdId + "), average price " + priceOf(o.avgPx));
        return;
    }
    Position opened;
    opened.ticket = t;
    opened.side = o.side;
    opened.quantity = delta;
    opened.openPrice = o.avgPx;
    if (o.role == Role::Pending) {
        opened.stopLoss = o.stopLoss;
        opened.takeProfit = o.takeProfit;
    }
    book_.positions.push_back(opened);
    note(t, "position opened: " + std::string(sideName(o.side)) + " " + lots(delta) + " lots at " +
                priceOf(o.avgPx) + " (" + o.clOrdId +
                (o.role == Role::Pending ? ", order " + std::to_string(o.ticket) : "") + ")");
}

void FixEngine::shrink(VenueOrder& o, Qty delta, double fillPrice) {
    const std::int64_t t = o.ticket;
    Position* p = book_.position(t);
    const Qty closed = p ? std::min(delta, p->quantity) : 0;
    const std::string by =
        o.role == Role::Exit ? "by " + o.clOrdId : "by its " + std::string(roleName(o.role));
    if (closed > 0) {
        p->quantity -= closed;
        if (p->quantity == 0) {
            note(t, "position closed " + by + " at " + priceOf(fillPrice));
            std::erase_if(book_.positions, [&](const Position& q) { return q.ticket == t; });
        } else {
            note(t, "position reduced by " + lots(closed) + " to " + lots(p->quantity) + " lots " +
                        by + " at " + priceOf(fillPrice));
        }
    }
    if (delta > closed) openExcess(o, delta - closed, fillPrice);
}

// An order that closes filled more than its position held (its stop loss and a Close both
// filled): the rest is a position of its own at the venue, and the book shows it as one.
void FixEngine::openExcess(const VenueOrder& o, Qty excess, double fillPrice) {
    Position p;
    p.ticket = book_.nextTicket++;
    p.side = o.side;
    p.quantity = excess;
    p.openPrice = fillPrice;
    book_.positions.push_back(p);
    fail(p.ticket, "order " + o.clOrdId + " filled " + lots(excess) + " lots more than position " +
                       std::to_string(o.ticket) + " held: they are this position, " +
                       sideName(p.side) + " at " + priceOf(fillPrice));
}

// ---- replaces, cancels and rejects ----

void FixEngine::replaced(VenueOrder& o, const Execution& e) {
    if (!o.change || o.change->kind != OrderChange::Kind::Replace) {
        note(o.ticket,
             "the venue replaced order " + o.clOrdId + " unasked: left as the book had it");
        return;
    }
    const OrderChange change = *o.change;
    o.change.reset();
    book_.retire(o.clOrdId);
    o.clOrdId = change.clOrdId;
    o.type = change.type;
    o.quantity = change.quantity;
    o.price = change.price;
    o.acknowledged = true;
    dirty_ = true;
    if (o.role == Role::Pending) {
        o.stopLoss = change.stopLoss;
        o.takeProfit = change.takeProfit;
        note(o.ticket, "order modified: " + whatOf(o) + ", stop loss " + price(o.stopLoss) +
                           ", take profit " + price(o.takeProfit) + " (" + o.clOrdId + ")");
    } else {
        note(o.ticket,
             std::string(roleName(o.role)) + " now " + whatOf(o) + " (" + o.clOrdId + ")");
    }
    applyFills(o, e); // may finish it: nothing after this touches it
}

void FixEngine::ended(VenueOrder& o, const Execution& e) {
    const Qty cum = toQty(e.cumQty);
    if (cum >= o.quantity) return applyFills(o, e); // filled after all: it finishes there
    if (cum > o.cumQty) applyFills(o, e);
    const bool asked = o.change && o.change->kind == OrderChange::Kind::Cancel;
    const std::int64_t t = o.ticket;
    const Role role = o.role;
    if (role == Role::Pending) {
        if (asked)
            note(t, "order deleted (" + o.clOrdId + ")");
        else
            fail(t, "the venue cancelled order " + o.clOrdId + because(e.text));
    } else if (isProtection(role)) {
        if (asked) {
            note(t, std::string(roleName(role)) + " cancelled (" + o.clOrdId + ")");
        } else if (Position* p = book_.position(t)) {
            (role == Role::StopLoss ? p->stopLoss : p->takeProfit) = 0;
            fail(t, std::string("the venue cancelled the position's ") + roleName(role) +
                        because(e.text));
        }
    } else if (o.cumQty < o.quantity) {
        fail(t, "order " + o.clOrdId + " (" + whatOf(o) + ") ended with " + lots(o.cumQty) +
                    " lots filled" + because(e.text));
    }
    finish(o);
    if (isProtection(role)) protect(t);
}

// The venue refused a new order: it never was, and nothing it would have done is shown.
void FixEngine::refused(VenueOrder& o, const std::string& text) {
    const std::int64_t t = o.ticket;
    const Role role = o.role;
    const std::string command = o.command ? "command " + std::to_string(o.command) + ": " : "";
    if (role == Role::Entry || role == Role::Pending) {
        fail(0, command + "the venue rejected " + whatOf(o) + because(text));
    } else if (role == Role::Exit) {
        fail(t, command + "the venue rejected the close" + because(text));
    } else {
        if (Position* p = book_.position(t)) {
            (role == Role::StopLoss ? p->stopLoss : p->takeProfit) = 0;
            dirty_ = true;
        }
        fail(t, std::string("the venue rejected the ") + roleName(role) + " at " + price(o.price) +
                    because(text));
    }
    finish(o);
}

// The venue refused to replace or cancel an order: the order stays as the venue holds it,
// and so does the book.
void FixEngine::changeRefused(VenueOrder& o, const std::string& text) {
    const OrderChange change = *o.change;
    o.change.reset();
    dirty_ = true;
    const std::int64_t t = o.ticket;
    const std::string command =
        change.command ? "command " + std::to_string(change.command) + ": " : "";
    const char* what = change.kind == OrderChange::Kind::Cancel ? "cancel" : "change";
    if (o.role == Role::Pending) {
        fail(t, command + "the venue refused to " + what + " the order" + because(text));
        return;
    }
    // A stop loss or take profit: its position shows the level the venue holds.
    o.leftAsIs = true;
    if (Position* p = book_.position(t))
        (o.role == Role::StopLoss ? p->stopLoss : p->takeProfit) = o.price;
    fail(t, std::string("the venue refused to ") + what + " the " + roleName(o.role) + " at " +
                price(o.price) + because(text));
}

// ---- reports the book has no order for ----

void FixEngine::unknownReport(const Execution& e) {
    // A late or resent report of an order that is finished changes nothing.
    if (book_.isDone(e.clOrdId) || book_.isDone(e.origClOrdId)) return;
    if (e.clOrdId.empty()) return; // the "no orders" answer of a mass status request
    if (!e.symbol.empty() && e.symbol != config_.symbol) return;
    if (!book_.ours(e.clOrdId)) {
        note(0, "report for order " + e.clOrdId + ", which this engine did not send: left aside");
        return;
    }
    adopt(e);
}

// An order of this book that its file lost (the engine stopped between sending it and writing
// the book): what the venue did with it is real, so the book takes it in.
void FixEngine::adopt(const Execution& e) {
    const Qty cum = toQty(e.cumQty);
    VenueOrder o;
    o.clOrdId = e.clOrdId;
    o.orderId = e.orderId;
    o.role = Role::Pending;
    o.side = e.side;
    o.quantity = toQty(e.orderQty);
    o.cumQty = cum;
    o.avgPx = e.avgPx;
    o.acknowledged = true;
    if (cum > 0) {
        o.fillTicket = book_.nextTicket++;
        Position p{o.fillTicket, e.side, cum, e.avgPx, 0, 0, false};
        book_.positions.push_back(p);
        fail(p.ticket, "order " + e.clOrdId + ", missing from the book, filled " + lots(cum) +
                           " lots: they are this position");
    }
    const bool working = e.ordStatus == kNew || e.ordStatus == kPartial ||
                         e.ordStatus == kPendingNew || e.ordStatus == kPendingReplace;
    const bool rests = e.ordType == '2' || e.ordType == '3';
    dirty_ = true;
    if (!working || !rests || o.quantity <= cum) {
        book_.retire(o.clOrdId);
        return;
    }
    o.type = e.ordType == '2' ? OrderType::Limit : OrderType::Stop;
    o.price = toPoints(e.ordType == '2' ? e.price : e.stopPx).value_or(0);
    o.ticket = book_.nextTicket++;
    o.listedAt = book_.nextListed++;
    fail(o.ticket,
         "order " + e.clOrdId + ", missing from the book, rests at the venue: " + whatOf(o));
    book_.orders.push_back(o);
}

// ---- reconciliation: the status of each order ----

void FixEngine::statusAnswered(VenueOrder& o, const Execution& e) {
    o.statusAsked = false;
    const std::int64_t t = o.ticket;
    const Role role = o.role;
    if (e.ordStatus == kRejected && (e.ordRejReason == kUnknownOrder || !o.acknowledged)) {
        // The venue does not have the order: it never arrived, or was refused while the
        // session was down. Nothing of it is real; a stop loss or take profit is placed again.
        if (!isProtection(role))
            fail(role == Role::Entry ? 0 : t, "the venue does not have order " + o.clOrdId + " (" +
                                                  whatOf(o) + ")" + because(e.text));
        finish(o);
        if (isProtection(role)) protect(t);
        return;
    }
    const bool changed = o.change && e.clOrdId == o.change->clOrdId;
    if (e.ordStatus == kCanceled || e.ordStatus == kExpired || e.ordStatus == kDoneForDay)
        return ended(o, e);
    acknowledge(o);
    if (changed && o.change->kind == OrderChange::Kind::Replace) return replaced(o, e);
    applyFills(o, e);
}

// A session reject (35=3) or business reject (35=j) of one of our messages: what it refuses
// depends on what the message asked.
void FixEngine::onReject(const Reject& r) {
    const std::string& type = r.refMsgType;
    VenueOrder* o = r.refId.empty() ? nullptr : book_.find(r.refId, "", "");
    if (o && (type == "F" || type == "G") && o->change && o->change->clOrdId == r.refId)
        return changeRefused(*o, r.text);
    if (o && type == "D" && !o->acknowledged) return refused(*o, r.text);
    if (o && type == "H") {
        o->statusAsked = false;
        note(o->ticket,
             "the venue does not tell the status of order " + o->clOrdId + because(r.text));
        return checkReconciled();
    }
    if (reconciliation_ && type == "AF" && r.refId == reconciliation_->massId) {
        reconciliation_->massId.clear();
        note(0, "the venue does not answer an order mass status request" + because(r.text));
        return checkReconciled();
    }
    if (reconciliation_ && type == "AN" && r.refId == reconciliation_->positionsId) {
        reconciliation_->positionsId.clear();
        note(0, "the venue does not answer a request for positions" + because(r.text));
        return checkReconciled();
    }
    if (type == "V") {
        fail(0, "the venue refused its prices of " + config_.symbol + because(r.text));
        if (reconciliation_) reconciliation_->quoteAwaited = false; // trading goes on without
        return checkReconciled();
    }
    fail(0, std::string("the venue rejected a message of type ") + (type.empty() ? "?" : type) +
                (r.refId.empty() ? "" : " about " + r.refId) + because(r.text));
}

void FixEngine::onCancelReject(const CancelReject& r) {
    VenueOrder* o = book_.find(r.clOrdId, r.origClOrdId, r.orderId);
    if (!o || !o->change || o->change->clOrdId != r.clOrdId) {
        // A change of an order that filled meanwhile: its fill report told the book.
        if (!book_.isDone(r.clOrdId) && !book_.isDone(r.origClOrdId))
            note(0, "the venue refused request " + r.clOrdId + ", which no order waits for" +
                        because(r.text));
        return;
    }
    changeRefused(*o, r.text);
}

} // namespace vor::fix
