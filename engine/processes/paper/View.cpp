/*
 * Builds one frame of the view as plain text: renderView joins, in a fixed order, a title line,
 * the panel's connection, the market and settings, the position and order tables and the journal's
 * tail. Each part is a helper that reads the engine only through const accessors, so rendering
 * never changes it. Table rows are laid out with printf widths through format, so columns stay
 * aligned as long as each value fits its width.
 */
#include "engine/processes/paper/View.h"

#include "engine/base/Journal.h"
#include "engine/base/Numbers.h"

#include <cstdarg>
#include <cstdio>

namespace vor::paper {
namespace {

// Formats into a fixed 512-byte buffer; vsnprintf cuts a longer result to 511 characters and ends
// it with a null, so the returned string is at most that long. The format attribute lets the
// compiler check each call's arguments against its format.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

std::string panelLine(const server::PanelLink& link) {
    if (!link.connected) return "panel: waiting, on " + link.socketPath + "\n";
    // The pid is shown only when it is positive; for a pid of 0 or below the line reads just
    // "panel: connected, on <socket>".
    std::string who = link.peerPid > 0 ? ", pid " + std::to_string(link.peerPid) : "";
    return "panel: connected" + who + ", on " + link.socketPath + "\n";
}

std::string marketLines(const sim::SimEngine& e) {
    std::string s = "market: bid " + engine::formatPrice(e.bid(), e.digits()) + ", ask " +
                    engine::formatPrice(e.ask(), e.digits()) + ", bar " +
                    std::to_string(e.barIndex());
    if (e.halted()) s += ", halted by the pause on new bar";
    s += "\n";
    // A breakeven of 0 is shown as off, any other value as "<n> points".
    s += std::string("settings: pause on new bar ") + (e.pause() ? "on" : "off") + ", breakeven " +
         (e.breakeven() == 0 ? std::string("off") : std::to_string(e.breakeven()) + " points") +
         ", shared " + (e.shared() ? "yes" : "no") + "\n";
    s += "floating profit: " + engine::formatSigned(e.floatingLotPoints()) +
         " lot-points in total\n";
    return s;
}

// A '*' before the ticket the panel has selected.
const char* mark(std::int64_t ticket, std::int64_t selected) {
    return ticket == selected ? "*" : " ";
}

std::string positionLines(const sim::SimEngine& e) {
    std::string s = format("positions: %d of at most %d\n", e.totalPositions(), e.maxPositions());
    if (e.positions().empty()) return s;
    // The header starts with two spaces, which stand over each row's one-character mark and the
    // space after it, so the headings line up with their columns.
    s += format("  %-10s %-5s %8s %12s %12s %12s %8s %11s\n", "ticket", "side", "lots", "open",
                "stop loss", "take profit", "points", "lot-points");
    auto price = [&](std::int64_t p) { return engine::formatPrice(p, e.digits()); };
    for (const sim::Position& p : e.positions()) {
        // The points are computed once per row and feed both the points column and the lot-points
        // column, so both come from the same figure.
        std::int64_t points = e.floatingPoints(p);
        s += format("%s %-10s %-5s %8s %12s %12s %12s %8s %11s\n",
                    mark(p.ticket, e.selectedPosition()), std::to_string(p.ticket).c_str(),
                    sim::sideName(p.side), engine::formatNumber(p.lots).c_str(),
                    price(p.openPoints).c_str(), price(p.stopLoss).c_str(),
                    price(p.takeProfit).c_str(),
                    engine::formatSigned(static_cast<double>(points)).c_str(),
                    engine::formatSigned(sim::SimEngine::lotPoints(p, points)).c_str());
    }
    return s;
}

std::string orderLines(const sim::SimEngine& e) {
    std::string s = format("orders: %d of at most %d\n", e.totalOrders(), e.maxOrders());
    if (e.orders().empty()) return s;
    s += format("  %-10s %-10s %8s %12s %12s %12s\n", "ticket", "type", "lots", "price",
                "stop loss", "take profit");
    auto price = [&](std::int64_t p) { return engine::formatPrice(p, e.digits()); };
    for (const sim::PendingOrder& o : e.orders()) {
        s += format("%s %-10s %-10s %8s %12s %12s %12s\n", mark(o.ticket, e.selectedOrder()),
                    std::to_string(o.ticket).c_str(), sim::orderTypeName(o.type),
                    engine::formatNumber(o.lots).c_str(), price(o.pricePoints).c_str(),
                    price(o.stopLoss).c_str(), price(o.takeProfit).c_str());
    }
    return s;
}

// The journal's own line without its date: the time of day is enough on a screen.
std::string journalLines(const std::deque<engine::JournalEntry>& tail) {
    std::string s = "journal:\n";
    for (const engine::JournalEntry& entry : tail) {
        std::string line = engine::formatEntry(entry);
        // Everything after the first 'T' is kept; a line without a 'T' gets npos, and npos + 1
        // wraps to 0, so that line is kept whole.
        s += "  " + line.substr(line.find('T') + 1);
    }
    return s;
}

} // namespace

std::string renderView(const sim::SimEngine& engine, const server::PanelLink& link,
                       const std::deque<engine::JournalEntry>& journalTail) {
    // Every part before the journal ends with its own newline, so the parts join without
    // separators.
    return "vorandel-paper\n" + panelLine(link) + marketLines(engine) + positionLines(engine) +
           orderLines(engine) + journalLines(journalTail);
}

} // namespace vor::paper
