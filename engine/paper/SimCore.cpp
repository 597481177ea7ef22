/*
 * Runs a paper market on simulated time and executes trading commands against it. submit() queues
 * each command with its due time, the current time plus the configured latency; advance(), called
 * whenever nextWakeMs() comes, runs the due commands and market ticks in time order. Each tick
 * moves the bid through the price feed (a RandomWalk seeded from the settings unless another feed
 * is given), fills pending orders, closes positions at their stop loss or take profit, applies
 * breakeven and reports each new bar. Positions and orders live in vectors keyed by ticket;
 * refusals go to the panel's journal and to the refusals_ callback.
 */
#include "engine/paper/SimCore.h"

#include "engine/base/Numbers.h"
#include "engine/base/TradeRules.h"

#include <algorithm>

namespace vor::sim {
namespace {

using engine::Action;
using engine::formatNumber;
using engine::formatPrice;
using engine::formatSigned;
using engine::limitReached;

// Both limit and stop orders on the buy side open buy positions.
Side sideOf(OrderType t) {
    return t == OrderType::BuyLimit || t == OrderType::BuyStop ? Side::Buy : Side::Sell;
}

// What closing at `at` gains on a position opened at `open`, in points.
std::int64_t profitPoints(Side side, std::int64_t open, std::int64_t at) {
    return engine::profitPoints(side == Side::Buy, open, at);
}

} // namespace

const char* sideName(Side s) {
    return s == Side::Buy ? "buy" : "sell";
}

const char* orderTypeName(OrderType t) {
    switch (t) {
    case OrderType::BuyLimit:
        return "buy limit";
    case OrderType::BuyStop:
        return "buy stop";
    case OrderType::SellLimit:
        return "sell limit";
    case OrderType::SellStop:
        return "sell stop";
    }
    // Reached only for a value outside the four order types.
    return "?";
}

std::uint64_t RandomWalk::next() {
    // splitmix64: tiny, fast and the same on every platform.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::int64_t RandomWalk::nextBid(std::int64_t bid) {
    // next() % 7 lies in 0..6, so each tick moves the bid by -3 to +3 points.
    std::int64_t b = bid + static_cast<std::int64_t>(next() % 7) - 3;
    // A bid below the floor is reflected above it: kFloorPoints - 2 becomes kFloorPoints + 2.
    if (b < SimEngine::kFloorPoints) b = 2 * SimEngine::kFloorPoints - b;
    return b;
}

// barMs_ is at least 1000 even for a barSeconds under 1, and lastTickMs_ starts at now, so the
// first tick comes one kTickMs after construction.
SimEngine::SimEngine(const Settings& settings, const engine::Clock& clock,
                     std::unique_ptr<PriceFeed> feed)
    : settings_(settings), clock_(clock), feed_(std::move(feed)),
      barMs_(std::int64_t{std::max(settings.barSeconds, 1)} * 1000), lastTickMs_(clock.nowMs()),
      journal_(clock) {
    // With no feed given, the seeded walk makes runs with the same seed repeat their prices.
    if (!feed_) feed_ = std::make_unique<RandomWalk>(settings_.seed);
}

// ---- prices ----

std::optional<std::int64_t> SimEngine::toPoints(double p) const {
    return engine::toPoints(p, settings_.digits);
}

std::string SimEngine::price(std::int64_t points) const {
    return formatPrice(points, settings_.digits);
}

// ---- command protocol ----

void SimEngine::setAction(engine::Action action, bool on) {
    if (auto command = commands_.setAction(action, on)) submit(std::move(*command));
}

void SimEngine::submit(Command c) {
    std::int64_t ticket = 0;
    // Only Modify and Close act on a selected ticket; it is looked up here just so the journal
    // lines name it.
    if (c.action == Action::Modify || c.action == Action::Close)
        ticket = c.onOrders ? c.selectedOrder : c.selectedPosition;
    notePanel(ticket, "command " + std::to_string(c.id) + " received: " + describe(c));
    // The "received" line is written even for a command turned away because the queue is full.
    if (queue_.size() >= kMaxQueuedCommands) {
        reject(c, ticket, "too many commands waiting");
        return;
    }
    // Example: with a latency of 150 ms and now at 10000, the command is due at 10150.
    queue_.push_back({std::move(c), clock_.nowMs() + settings_.latencyMs});
}

void SimEngine::reject(const Command& c, std::int64_t ticket, const std::string& why) {
    notePanel(ticket, "command " + std::to_string(c.id) + " rejected: " + why);
    // The callback is optional; without it the refusal is only journalled.
    if (refusals_) refusals_(describe(c) + ": " + why);
}

// ---- execution ----

void SimEngine::execute(const Command& c) {
    switch (c.action) {
    case Action::Buy:
    case Action::Sell:
        c.onOrders ? placeOrder(c) : openPosition(c);
        break;
    case Action::Modify:
        c.onOrders ? modifyOrder(c) : modifyPosition(c);
        break;
    case Action::Close:
        c.onOrders ? deleteOrder(c) : closePosition(c);
        break;
    }
}

void SimEngine::openPosition(const Command& c) {
    // Checks run in order: lot, then the positions limit; a rejected command changes nothing.
    if (!engine::usableLot(c.lot)) return reject(c, 0, engine::kUnusableLot);
    if (totalPositions() >= settings_.maxPositions)
        return reject(c, 0, limitReached(settings_.maxPositions, "positions"));
    // 0 for stop loss and take profit means none, as checkPositions() reads it.
    const Position& p = open(c.action == Action::Buy ? Side::Buy : Side::Sell, *c.lot, 0, 0);
    notePanel(p.ticket, "position opened by command " + std::to_string(c.id) + ": " +
                            sideName(p.side) + " " + formatNumber(p.lots) + " lots at " +
                            price(p.openPoints));
}

const Position& SimEngine::open(Side side, double lots, std::int64_t stopLoss,
                                std::int64_t takeProfit) {
    Position p;
    p.ticket = newTicket();
    p.side = side;
    p.lots = lots;
    // A buy opens at the ask and a sell at the bid. The returned reference lasts until positions_
    // next changes.
    p.openPoints = side == Side::Buy ? ask() : bid();
    p.stopLoss = stopLoss;
    p.takeProfit = takeProfit;
    positions_.push_back(p);
    return positions_.back();
}

std::int64_t SimEngine::newTicket() {
    // Each ticket is at least the floor for the current wall time and greater than every earlier
    // ticket from this engine.
    nextTicket_ = std::max(nextTicket_, engine::ticketFloor(clock_.wallMs()));
    return nextTicket_++;
}

OrderType SimEngine::orderType(Side side, std::int64_t points) const {
    // Whether an order rests as limit or stop depends on its price against the current bid and
    // ask, so the type can change after a modify.
    const bool limit = engine::restsAsLimit(side == Side::Buy, points, bid(), ask());
    if (side == Side::Buy) return limit ? OrderType::BuyLimit : OrderType::BuyStop;
    return limit ? OrderType::SellLimit : OrderType::SellStop;
}

void SimEngine::placeOrder(const Command& c) {
    if (!engine::usableLot(c.lot)) return reject(c, 0, engine::kUnusableLot);
    // An order needs a price: a command without one is rejected like one with an unusable price.
    auto points = c.price ? toPoints(*c.price) : std::nullopt;
    if (!points) return reject(c, 0, engine::kUnusablePrice);
    if (totalOrders() >= settings_.maxOrders)
        return reject(c, 0, limitReached(settings_.maxOrders, "pending orders"));
    PendingOrder o;
    o.ticket = newTicket();
    o.type = orderType(c.action == Action::Buy ? Side::Buy : Side::Sell, *points);
    o.lots = *c.lot;
    o.pricePoints = *points;
    orders_.push_back(o);
    notePanel(o.ticket, "order placed by command " + std::to_string(c.id) + ": " +
                            orderTypeName(o.type) + " " + formatNumber(o.lots) + " lots at " +
                            price(o.pricePoints));
}

// The command's stop loss and take profit over the current ones; on a malformed value the
// command is rejected and false returned.
bool SimEngine::stopLevels(const Command& c, std::int64_t ticket, std::int64_t& sl,
                           std::int64_t& tp) {
    // sl and tp arrive holding the current levels, so a command that names neither keeps them; an
    // empty reason means success.
    const std::string why = engine::takeStopLevels(c, settings_.digits, sl, tp);
    if (!why.empty()) reject(c, ticket, why);
    return why.empty();
}

// The entry the command selected, or nullptr once the command is rejected for its absence.
template <class T>
T* SimEngine::selected(const Command& c, std::vector<T>& list, std::int64_t t, const char* noun) {
    // Ticket 0 stands for nothing selected. The pointer returned lasts until the list next
    // changes.
    if (t == 0) {
        reject(c, 0, std::string("no ") + noun + " is selected");
        return nullptr;
    }
    auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.ticket == t; });
    if (it != list.end()) return &*it;
    reject(c, t, std::string(noun) + " " + std::to_string(t) + " is gone");
    return nullptr;
}

void SimEngine::modifyPosition(const Command& c) {
    const std::int64_t t = c.selectedPosition;
    Position* p = selected(c, positions_, t, "position");
    if (!p) return;
    std::int64_t sl = p->stopLoss, tp = p->takeProfit;
    // The new levels are kept in locals and committed only after both checks pass, so a rejected
    // modify leaves the position as it was.
    if (!stopLevels(c, t, sl, tp)) return;
    // Levels on the wrong side of the market would close the position at the next tick.
    std::string bad = engine::stopLevelsFault(p->side == Side::Buy, closePrice(p->side), sl, tp);
    if (!bad.empty()) return reject(c, t, bad);
    p->stopLoss = sl;
    p->takeProfit = tp;
    notePanel(t, "position modified by command " + std::to_string(c.id) + ": stop loss " +
                     price(sl) + ", take profit " + price(tp));
}

void SimEngine::modifyOrder(const Command& c) {
    const std::int64_t t = c.selectedOrder;
    PendingOrder* o = selected(c, orders_, t, "order");
    if (!o) return;
    std::int64_t priceP = o->pricePoints;
    if (c.price) {
        auto p = toPoints(*c.price);
        if (!p) return reject(c, t, engine::kUnusablePrice);
        priceP = *p;
    }
    std::int64_t sl = o->stopLoss, tp = o->takeProfit;
    if (!stopLevels(c, t, sl, tp)) return;
    Side side = sideOf(o->type);
    // An order's levels are checked against its own price, where it will open, rather than the
    // market.
    std::string bad = engine::stopLevelsFault(side == Side::Buy, priceP, sl, tp);
    if (!bad.empty()) return reject(c, t, bad);
    // A new price may put the order on the other side of the market: limit and stop follow.
    o->type = orderType(side, priceP);
    o->pricePoints = priceP;
    o->stopLoss = sl;
    o->takeProfit = tp;
    notePanel(t, "order modified by command " + std::to_string(c.id) + ": " +
                     orderTypeName(o->type) + " at " + price(priceP) + ", stop loss " + price(sl) +
                     ", take profit " + price(tp));
}

void SimEngine::closePosition(const Command& c) {
    const Position* p = selected(c, positions_, c.selectedPosition, "position");
    if (!p) return;
    std::string why = "by command " + std::to_string(c.id);
    // The index comes from the pointer's offset in positions_. notePanel is passed because a
    // command caused this close; ticks pass note instead.
    closeAt(static_cast<std::size_t>(p - positions_.data()), closePrice(p->side), why.c_str(),
            &SimEngine::notePanel);
}

void SimEngine::deleteOrder(const Command& c) {
    const std::int64_t t = c.selectedOrder;
    const PendingOrder* o = selected(c, orders_, t, "order");
    if (!o) return;
    // The ticket was taken before the erase, so the journal line below still names it.
    orders_.erase(orders_.begin() + (o - orders_.data()));
    notePanel(t, "order deleted by command " + std::to_string(c.id));
}

void SimEngine::closeAt(std::size_t index, std::int64_t at, const char* why, NoteFn journal) {
    const Position& p = positions_[index];
    // The journal line is written before the erase, which would leave p dangling.
    std::int64_t profit = profitPoints(p.side, p.openPoints, at);
    (this->*journal)(p.ticket, std::string("position closed ") + why + " at " + price(at) + " (" +
                                   formatSigned(static_cast<double>(profit)) + " points)");
    positions_.erase(positions_.begin() + static_cast<std::ptrdiff_t>(index));
}

// ---- settings that act at once ----

void SimEngine::setPause(bool on) {
    // An unchanged setting writes no journal line.
    if (on == pause_) return;
    pause_ = on;
    notePanel(0, on ? "pause on new bar: on" : "pause on new bar: off");
    if (!on && halted_) {
        halted_ = false;
        // Without this reset, advance() would replay every tick missed while halted.
        lastTickMs_ = clock_.nowMs(); // no burst of missed ticks after a halt
        notePanel(0, "market resumed in bar " + std::to_string(barIndex()));
    }
}

void SimEngine::setBreakeven(std::int32_t points) {
    engine::setBreakevenPoints(breakeven_, points, journal_);
}

// ---- time ----

std::int64_t SimEngine::nextTickMs() const {
    // While halted no tick is ever due, but queued commands still run.
    return halted_ ? kNever : lastTickMs_ + kTickMs;
}

std::int64_t SimEngine::nextCommandMs() const {
    return queue_.empty() ? kNever : queue_.front().dueMs;
}

std::int64_t SimEngine::nextWakeMs() const {
    // The earliest of the next tick, the next command and the journal's count, kNever when none is
    // pending.
    return std::min({nextTickMs(), nextCommandMs(), journal_.countDueMs().value_or(kNever)});
}

void SimEngine::advance() {
    journal_.noteLeftOutPanelLines();
    const std::int64_t now = clock_.nowMs();
    int ticks = 0;
    for (;;) {
        const std::int64_t tickAt = nextTickMs();
        const std::int64_t cmdAt = nextCommandMs();
        if (tickAt > now && cmdAt > now) break;
        // Events run in time order, and a command and a tick due at the same moment run command
        // first. Example: a tick due at 900, a command at 950 and now at 1000 give the tick, then
        // the command, then any tick due by 1000.
        if (cmdAt <= tickAt) {
            Command c = std::move(queue_.front().command);
            queue_.pop_front();
            execute(c);
            continue;
        }
        // After kMaxCatchUpTicks ticks in one call, lastTickMs_ jumps to now; the next tick then
        // lies in the future, so only due commands still run and the remaining missed ticks are
        // dropped.
        if (++ticks > kMaxCatchUpTicks) {
            lastTickMs_ = now; // stalled for long: skip the missed ticks
            continue;
        }
        lastTickMs_ = tickAt;
        runTick();
    }
}

void SimEngine::runTick() {
    // Market time moves a fixed kTickMs per tick, whatever the wall clock did. With barSeconds of
    // 60, barMs_ is 60000 and a bar opens whenever marketMs_ reaches a multiple of 60000.
    marketMs_ += kTickMs;
    bid_ = std::max<std::int64_t>(feed_->nextBid(bid_), 1);
    bool newBar = marketMs_ % barMs_ == 0;
    if (newBar)
        note(0, "bar " + std::to_string(barIndex()) + " opened: bid " + price(bid_) + ", ask " +
                    price(ask()));
    // Fills come before the position checks, so an order filled on this tick already has its stops
    // checked on it.
    fillOrders();
    checkPositions();
    if (newBar) reportBar();
    // The pause takes effect after the bar's report, so the halted market has already reported the
    // new bar.
    if (newBar && pause_) {
        halted_ = true;
        note(0, "market paused at the start of bar " + std::to_string(barIndex()));
    }
}

std::int64_t SimEngine::floatingPoints(const Position& p) const {
    // Valued at closePrice(), the price the position would close at now.
    return profitPoints(p.side, p.openPoints, closePrice(p.side));
}

double SimEngine::floatingLotPoints() const {
    double total = 0;
    for (const Position& p : positions_)
        total += lotPoints(p, floatingPoints(p));
    return total;
}

// The open positions as the new bar finds them, after its first tick's fills and closes.
void SimEngine::reportBar() {
    const std::string bar = std::to_string(barIndex());
    for (const Position& p : positions_) {
        std::int64_t points = floatingPoints(p);
        note(p.ticket, "floating profit at bar " + bar + ": " +
                           formatSigned(static_cast<double>(points)) + " points, " +
                           formatSigned(lotPoints(p, points)) + " lot-points (" + sideName(p.side) +
                           " " + formatNumber(p.lots) + " lots at " + price(p.openPoints) + ")");
    }
    note(0, "floating profit at bar " + bar + ": " + formatSigned(floatingLotPoints()) +
                " lot-points in total");
}

void SimEngine::fillOrders() {
    for (std::size_t i = 0; i < orders_.size();) {
        // A copy, since the erase below would invalidate a reference; after an erase i stays put,
        // because the next order has moved into its place.
        const PendingOrder o = orders_[i];
        bool hit = false;
        switch (o.type) {
        // Buy orders are checked against the ask and sell orders against the bid.
        case OrderType::BuyLimit:
            hit = ask() <= o.pricePoints;
            break;
        case OrderType::BuyStop:
            hit = ask() >= o.pricePoints;
            break;
        case OrderType::SellLimit:
            hit = bid() >= o.pricePoints;
            break;
        case OrderType::SellStop:
            hit = bid() <= o.pricePoints;
            break;
        }
        if (!hit) {
            ++i;
            continue;
        }
        orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(i));
        // At the positions limit the filled order is dropped, not kept for a later tick.
        if (totalPositions() >= settings_.maxPositions) {
            note(o.ticket, "order cancelled at " + price(o.pricePoints) + ": " +
                               limitReached(settings_.maxPositions, "positions"));
            continue;
        }
        // The position opens at the current ask or bid from open(), not at the order's price.
        const Position& p = open(sideOf(o.type), o.lots, o.stopLoss, o.takeProfit);
        note(o.ticket, std::string(orderTypeName(o.type)) + " order filled: position " +
                           std::to_string(p.ticket));
        note(p.ticket, "position opened from order " + std::to_string(o.ticket) + ": " +
                           sideName(p.side) + " " + formatNumber(p.lots) + " lots at " +
                           price(p.openPoints));
    }
}

void SimEngine::checkPositions() {
    for (std::size_t i = 0; i < positions_.size();) {
        Position& p = positions_[i];
        bool buy = p.side == Side::Buy;
        std::int64_t at = closePrice(p.side);
        // The stop loss is checked before the take profit, and a level of 0 is never checked.
        if (p.stopLoss != 0 && (buy ? at <= p.stopLoss : at >= p.stopLoss)) {
            closeAt(i, at, "by stop loss", &SimEngine::note);
            // closeAt() erased the position, which leaves p dangling; i is not advanced because
            // the next position has moved into its place.
            continue;
        }
        if (p.takeProfit != 0 && (buy ? at >= p.takeProfit : at <= p.takeProfit)) {
            closeAt(i, at, "by take profit", &SimEngine::note);
            continue;
        }
        const auto step =
            p.breakevenDone ? engine::Breakeven::NotYet
                            : engine::breakevenStep(buy, p.openPoints, at, p.stopLoss, breakeven_);
        // Any outcome other than NotYet ends breakeven for the position, so it is decided once at
        // most.
        if (step != engine::Breakeven::NotYet) p.breakevenDone = true;
        if (step == engine::Breakeven::MoveStopLoss) {
            p.stopLoss = p.openPoints;
            note(p.ticket, "breakeven: stop loss moved to the open price " + price(p.openPoints));
        }
        ++i;
    }
}

} // namespace vor::sim
