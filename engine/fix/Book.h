// vorandel-fix's book: the positions and pending orders the panel sees, and every order at the
// venue that belongs to them, with the ticket <-> ClOrdID/OrderID map. It is written to a file
// beside QuickFIX's store after each change and read again at start, so a restarted engine
// knows what it holds before the venue confirms it.
#pragma once

#include "engine/fix/venue/Venue.h"

#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace vor::fix {

// Quantities are whole hundred-millionths: sums and comparisons stay exact, and a FIX quantity
// has no finer step.
using Qty = std::int64_t;
inline constexpr double kQtyScale = 1e8;
Qty toQty(double quantity);
double fromQty(Qty quantity);

inline Side opposite(Side side) {
    return side == Side::Buy ? Side::Sell : Side::Buy;
}

// What an order at the venue is for.
enum class Role : std::uint8_t {
    Entry,      // a market Buy or Sell: its fills open a position
    Pending,    // the panel's pending order: its fills open a position
    StopLoss,   // a position's stop loss: a stop order on the other side
    TakeProfit, // a position's take profit: a limit order on the other side
    Exit,       // a Close: a market order on the other side
};

// Prices are integer points of Digits; 0 stands for "none" in stop levels.
struct Position {
    std::int64_t ticket = 0;
    Side side = Side::Buy;
    Qty quantity = 0;
    double openPrice = 0; // the venue's average price of the fills that opened it
    std::int64_t stopLoss = 0, takeProfit = 0;
    bool breakevenDone = false;
};

// A cancel (35=F) or cancel/replace (35=G) the venue has not answered yet.
struct OrderChange {
    enum class Kind : std::uint8_t { Replace, Cancel } kind = Kind::Replace;
    std::string clOrdId;
    OrderType type = OrderType::Limit;
    Qty quantity = 0;
    std::int64_t price = 0;
    std::int64_t stopLoss = 0, takeProfit = 0; // a pending order's levels, taken on Replaced
    std::uint64_t command = 0;
};

struct VenueOrder {
    std::string clOrdId; // the current one: the last the venue accepted
    std::string orderId; // the venue's, once it said
    Role role = Role::Entry;
    // Entry: the position it opens. Pending: the order's own ticket. Others: their position.
    std::int64_t ticket = 0;
    std::int64_t fillTicket = 0; // Pending: the position its fills open, once one did
    Side side = Side::Buy;
    OrderType type = OrderType::Market;
    Qty quantity = 0;
    std::int64_t price = 0; // limit or stop price; 0 for a market order
    Qty cumQty = 0;
    double avgPx = 0;
    bool acknowledged = false;
    std::int64_t stopLoss = 0, takeProfit = 0; // Pending: the levels its position takes
    std::int64_t listedAt = 0; // Pending: its place in the panel's list; 0 until the venue took it
    std::optional<OrderChange> change;
    bool statusAsked = false;  // a reconciliation waits for its status
    bool leftAsIs = false;     // the venue refused to change it: only a command asks again
    std::uint64_t command = 0; // the command that sent it, for the journal
};

struct Book {
    static constexpr std::size_t kDoneKept = 1000;
    // Tickets a run that ended without closing its book skips: the panel may have seen some of
    // the tickets it gave before they reached the disk.
    static constexpr std::int64_t kTicketsSkipped = 1000;

    std::string symbol;
    std::string idPrefix; // every ClOrdID of this book starts with it
    std::int64_t run = 0; // how many times the book was opened: part of each ClOrdID
    bool closed = false;  // the run that wrote it ended, and this is its last book
    std::int64_t nextTicket = 1;
    std::int64_t nextId = 1;
    std::int64_t nextListed = 1;
    // Lists: what a handler holds stays in place while others come and go.
    std::list<Position> positions;
    std::list<VenueOrder> orders;
    std::deque<std::string> done; // ClOrdIDs of finished orders, newest last: a late report of
                                  // one of them changes nothing

    Position* position(std::int64_t ticket);
    VenueOrder* order(std::int64_t ticket, Role role);
    // The order a report is about: by its ClOrdID, the ClOrdID of a change in flight, the
    // OrigClOrdID, or the venue's OrderID.
    VenueOrder* find(const std::string& clOrdId, const std::string& origClOrdId,
                     const std::string& orderId);
    bool isDone(const std::string& clOrdId) const;
    void retire(const std::string& clOrdId); // a ClOrdID the venue no longer uses
    void finish(const VenueOrder& order);    // forgets it, keeping its ClOrdIDs as done
    std::string newId();                     // a ClOrdID (or request id) no run of this book used
    bool ours(const std::string& clOrdId) const;
    bool empty() const { return positions.empty() && orders.empty(); }
};

// A book from its file; a missing file is a fresh book. Each opening counts a run, so the
// ClOrdIDs of a run that ended without saving are never used again once this book is saved.
// False, with why, when the file is there but cannot be read as a book.
bool loadBook(const std::string& path, std::int64_t nowMs, Book& book, std::string& error);
// The book as its file holds it.
std::string bookText(const Book& book);
// Writes the whole book to a temporary file, flushes it and renames it over `path`. 0 or the
// errno of the failure.
int saveBook(const std::string& path, const Book& book);

} // namespace vor::fix
