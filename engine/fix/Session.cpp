// The session with the venue: logon and logout, the reconciliation of the book after each
// logon, the market's prices and what they trigger (breakeven).
#include "engine/fix/FixEngine.h"

#include <utility>

namespace vor::fix {
namespace {

constexpr std::int32_t kNoPositions = 2; // PosReqResult: nothing to report

} // namespace

void FixEngine::onLogon() {
    loggedOn_ = true;
    lastLogout_.clear();
    note(0, "logged on to the venue (" + config_.session + ")");
    startReconciliation();
}

// Commands stop (the panel sees "not shared"), the lists stay as they were: what happened
// meanwhile comes with the next logon's reconciliation.
void FixEngine::onLogout(const Logout& logout) {
    loggedOn_ = false;
    reconciliation_.reset();
    for (VenueOrder& o : book_.orders)
        o.statusAsked = false;
    bid_ = ask_ = 0; // no longer the market's
    // Without the venue's Logout, nothing says the venue saw the logon: its host may refuse
    // every connection, or nothing may listen there.
    const std::string line =
        logout.wasLoggedOn ? "the session with the venue ended" + because(logout.text)
        : logout.answered
            ? "the venue refused the logon" + because(logout.text)
            : "no session with the venue: the connection closed before the venue answered the "
              "logon";
    // A venue that refuses every logon would say so at each reconnect: once is enough.
    if (line == lastLogout_) return;
    lastLogout_ = line;
    fail(0, line);
}

void FixEngine::onNote(const std::string& text) {
    note(0, "FIX session: " + text);
}

// ---- reconciliation ----

// Asks the venue about every order of the book, and where the config says the venue answers
// them, about all orders (to find one the book lost) and about the net position. Trading waits
// until every answer is in, or until the config's time for it runs out.
void FixEngine::startReconciliation() {
    Reconciliation r;
    r.deadlineMs = clock_.nowMs() + std::int64_t{config_.reconcileSeconds} * 1000;
    r.quoteAwaited = venue_.subscribeQuotes(book_.newId());
    std::size_t asked = 0;
    for (VenueOrder& o : book_.orders) {
        o.statusAsked = venue_.orderStatus({o.clOrdId, o.orderId, o.side});
        asked += o.statusAsked;
    }
    if (config_.massStatus) {
        r.massId = book_.newId();
        if (!venue_.massStatus(r.massId)) r.massId.clear();
    }
    if (config_.positionsRequest) {
        r.positionsId = book_.newId();
        if (!venue_.requestPositions(r.positionsId)) r.positionsId.clear();
    }
    reconciliation_ = r;
    note(0, "reconciling the book with the venue: " + std::to_string(asked) + " orders asked" +
                (r.massId.empty() ? "" : ", all orders asked") +
                (r.positionsId.empty() ? "" : ", positions asked"));
    checkReconciled();
}

void FixEngine::checkReconciled() {
    if (!reconciliation_) return;
    for (const VenueOrder& o : book_.orders)
        if (o.statusAsked) return;
    const Reconciliation& r = *reconciliation_;
    if (r.quoteAwaited || !r.massId.empty() || !r.positionsId.empty()) return;
    reconciliation_.reset();
    note(0, "the book is reconciled with the venue: " + std::to_string(book_.positions.size()) +
                " positions, " + std::to_string(orderTickets().size()) +
                " orders; trading is open");
    protectAll();
}

void FixEngine::giveUpReconciliation() {
    std::string missing;
    for (VenueOrder& o : book_.orders)
        if (std::exchange(o.statusAsked, false)) missing += " " + o.clOrdId;
    fail(0, "the venue did not answer within " + std::to_string(config_.reconcileSeconds) +
                " seconds (" + (missing.empty() ? std::string("orders") : "orders" + missing) +
                (reconciliation_->massId.empty() ? "" : ", all orders") +
                (reconciliation_->positionsId.empty() ? "" : ", positions") +
                (reconciliation_->quoteAwaited ? ", prices" : "") +
                "): trading opens with the book as it is");
    reconciliation_->quoteAwaited = false;
    reconciliation_->massId.clear();
    reconciliation_->positionsId.clear();
    checkReconciled();
}

void FixEngine::massStatusAnswered(const Execution& e) {
    Reconciliation& r = *reconciliation_;
    if (e.massStatusReqId != r.massId) return;
    ++r.massSeen;
    if (e.lastReport || (e.totalReports >= 0 && r.massSeen >= e.totalReports)) r.massId.clear();
}

void FixEngine::onPositions(const PositionReport& p) {
    if (!reconciliation_ || p.reqId.empty() || p.reqId != reconciliation_->positionsId) return;
    Reconciliation& r = *reconciliation_;
    if (p.ack && p.result != 0 && p.result != kNoPositions) {
        r.positionsId.clear();
        note(0, "the venue refused the request for positions" + because(p.text));
        return checkReconciled();
    }
    if (p.ack) {
        r.positionsExpected = p.result == kNoPositions ? 0 : p.totalReports;
    } else {
        if (p.symbol.empty() || p.symbol == config_.symbol)
            r.venueNet += toQty(p.longQty) - toQty(p.shortQty);
        ++r.positionsSeen;
        if (r.positionsExpected < 0) r.positionsExpected = p.totalReports;
    }
    if (r.positionsExpected >= 0 && r.positionsSeen >= r.positionsExpected) positionsAnswered();
    checkReconciled();
}

// The venue's net position in the symbol against the book's positions added up. The book is
// not changed: which ticket a difference belongs to, only the trader knows.
void FixEngine::positionsAnswered() {
    Reconciliation& r = *reconciliation_;
    r.positionsId.clear();
    Qty net = 0;
    for (const Position& p : book_.positions)
        net += p.side == Side::Buy ? p.quantity : -p.quantity;
    if (net == r.venueNet) {
        note(0, "the venue's net position agrees with the book: " + lots(net) + " lots");
        return;
    }
    fail(0, "the venue holds a net " + lots(r.venueNet) + " lots of " + config_.symbol +
                ", the book's positions add up to " + lots(net) +
                " lots: a difference the book cannot place");
}

// ---- the market ----

void FixEngine::onQuote(const Quote& q) {
    if (q.hasBid) bid_ = pointsOf(q.bid);
    if (q.hasAsk) ask_ = pointsOf(q.ask);
    checkBreakeven();
    if (reconciliation_ && bid_ != 0 && ask_ != 0) {
        reconciliation_->quoteAwaited = false;
        checkReconciled();
    }
}

// Breakeven (engine::breakevenStep) at the venue's prices: a stop loss it moves is replaced at
// the venue.
void FixEngine::checkBreakeven() {
    if (breakeven_ <= 0 || bid_ == 0 || ask_ == 0) return;
    for (Position& p : book_.positions) {
        if (p.breakevenDone) continue;
        const bool buy = p.side == Side::Buy;
        const std::int64_t open = pointsOf(p.openPrice);
        const auto step =
            engine::breakevenStep(buy, open, buy ? bid_ : ask_, p.stopLoss, breakeven_);
        if (step == engine::Breakeven::NotYet) continue;
        p.breakevenDone = true;
        dirty_ = true;
        if (step == engine::Breakeven::AlreadySafe) continue;
        p.stopLoss = open;
        note(p.ticket, "breakeven: stop loss moved to the open price " + price(open));
        protect(p.ticket);
    }
}

} // namespace vor::fix
