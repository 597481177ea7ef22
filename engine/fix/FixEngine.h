// vorandel-fix's engine: the panel's commands turned into orders at a FIX venue, and the venue's
// reports turned into the positions and pending orders the panel follows. Single-threaded and
// independent of any socket: its owner hands it assembled commands, waits on the venue's
// eventFd() and nextWakeMs(), calls advance(), and reads the state, the errors and the journal.
//
// How the book maps onto FIX (docs/fix.md has the whole table):
// - Each market Buy or Sell is one NewOrderSingle; its fills open one position with a ticket of
//   the engine's own, and its partial fills add to that position. A pending order's fills open
//   one position likewise. Positions are never netted with each other, even where the venue
//   nets them: Close sends an opposite market order for the position's own quantity.
// - A position's stop loss and take profit are a stop and a limit order on the other side for
//   its quantity, which the engine keeps in step with the position: placed, replaced (35=G)
//   when a level or the quantity changes, cancelled when the position is gone (so when one of
//   them fills, the other is cancelled).
// - Nothing the venue refuses leaves a half state: the book shows only what the venue took.
#pragma once

#include "engine/base/Clock.h"
#include "engine/base/Commands.h"
#include "engine/base/Journal.h"
#include "engine/base/TradeRules.h"
#include "engine/base/UniqueFd.h"
#include "engine/fix/Book.h"
#include "engine/fix/BookWriter.h"
#include "engine/fix/venue/Venue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vor::fix {

class FixEngine final : private VenueListener {
  public:
    static constexpr std::int64_t kNever = engine::kNever;

    // The engine over `venue` (which must outlive it), with the book at the venue's bookPath.
    // Null, with why, when the book cannot be read, holds another instrument or cannot be
    // written, or when another engine has it open: an engine that cannot keep its book must
    // not trade.
    static std::unique_ptr<FixEngine> open(Venue& venue, const engine::Clock& clock,
                                           std::string& error);
    // Closes the book: its last state is on the disk when this returns.
    ~FixEngine();
    FixEngine(const FixEngine&) = delete;
    FixEngine& operator=(const FixEngine&) = delete;

    // A command as the panel submitted it, with the selection of that moment.
    void execute(const engine::Command& command);
    // Immediate settings, not commands.
    void setPause(bool on);
    void setBreakeven(std::int32_t points);

    // Takes the venue's reports, sends what a new bar releases, ends a reconciliation that
    // waited too long, and saves the book when it changed.
    void advance();
    // The clock time at which advance() next has timed work; kNever for none. Reports from the
    // venue come on its eventFd() besides.
    std::int64_t nextWakeMs() const;

    // What the engine protocol's state carries.
    bool shared() const { return loggedOn_ && !reconciliation_; }
    std::int32_t digits() const { return config_.digits; }
    std::int32_t maxPositions() const { return config_.maxPositions; }
    std::int32_t maxOrders() const { return config_.maxOrders; }
    std::vector<std::int64_t> positionTickets() const; // in the order they opened
    std::vector<std::int64_t> orderTickets() const;    // in the order the venue took them

    const Book& book() const { return book_; }
    bool pause() const { return pause_; }
    // The venue's last bid and ask in points; 0 while it has not quoted in this session.
    std::int64_t bid() const { return bid_; }
    std::int64_t ask() const { return ask_; }

    // What the panel's user must be told (the protocol's error message), and the journal.
    std::vector<std::string> takeErrors();
    engine::Journal& journal() { return journal_; }
    std::vector<engine::JournalEntry> takeJournal() { return journal_.take(); }

  private:
    struct Reconciliation {
        std::int64_t deadlineMs = 0;
        bool quoteAwaited = false; // pending orders and stop levels are judged by the market
        std::string massId;        // empty: not asked, or answered
        std::int32_t massSeen = 0;
        std::string positionsId; // empty: not asked, or answered
        std::int32_t positionsExpected = -1;
        std::int32_t positionsSeen = 0;
        Qty venueNet = 0;
    };
    struct Held {
        engine::Command command;
        std::int64_t bar = 0;
    };

    FixEngine(Venue& venue, const engine::Clock& clock, engine::UniqueFd bookLock, Book book);

    // ---- the journal and the panel's errors ----
    void note(std::int64_t ticket, std::string text) { journal_.note(ticket, std::move(text)); }
    void fail(std::int64_t ticket, const std::string& text); // journalled and told the panel
    void tell(std::int64_t ticket, const std::string& text); // told the panel
    std::string lots(Qty quantity) const;
    std::string price(std::int64_t points) const;
    std::string priceOf(double venuePrice) const;
    // ": the venue's text", or that it gave none.
    static std::string because(const std::string& text);
    // A venue's price in points of Digits, and back.
    std::int64_t pointsOf(double venuePrice) const;
    double venuePrice(std::int64_t points) const;

    // ---- commands (Commands.cpp) ----
    void run(const engine::Command& c);
    void refuse(const engine::Command& c, std::int64_t ticket, const std::string& why);
    void openPosition(const engine::Command& c);
    void placeOrder(const engine::Command& c);
    void modifyPosition(const engine::Command& c);
    void modifyOrder(const engine::Command& c);
    void closePosition(const engine::Command& c);
    void deleteOrder(const engine::Command& c);
    bool quantityOf(const engine::Command& c, Qty& quantity);
    bool stopLevels(const engine::Command& c, std::int64_t ticket, std::int64_t& sl,
                    std::int64_t& tp);
    bool busy(std::int64_t ticket) const;
    std::optional<std::int64_t> toPoints(double price) const {
        return engine::toPoints(price, config_.digits);
    }
    OrderType restingType(Side side, std::int64_t points) const;

    // ---- orders at the venue ----
    OrderRequest request(const VenueOrder& o) const;
    bool send(VenueOrder order);
    bool sendReplace(VenueOrder& o, OrderChange change);
    bool sendCancel(VenueOrder& o, std::uint64_t command);
    void finish(const VenueOrder& o);

    // ---- a position's stop loss and take profit (Protection.cpp) ----
    void protect(std::int64_t ticket);
    void protect(std::int64_t ticket, Role role);
    void protectAll();

    // ---- reports (Reports.cpp) ----
    void onExecution(const Execution& e) override;
    void onCancelReject(const CancelReject& r) override;
    void onReject(const Reject& r) override;
    void acknowledge(VenueOrder& o);
    void applyFills(VenueOrder& o, const Execution& e);
    void grow(VenueOrder& o, Qty delta);
    void shrink(VenueOrder& o, Qty delta, double fillPrice);
    void openExcess(const VenueOrder& o, Qty excess, double fillPrice);
    void replaced(VenueOrder& o, const Execution& e);
    void ended(VenueOrder& o, const Execution& e);
    void refused(VenueOrder& o, const std::string& text);
    void changeRefused(VenueOrder& o, const std::string& text);
    void statusAnswered(VenueOrder& o, const Execution& e);
    void unknownReport(const Execution& e);
    void adopt(const Execution& e);
    std::string whatOf(const VenueOrder& o) const;

    // ---- the session, reconciliation and the market (Session.cpp) ----
    void onLogon() override;
    void onLogout(const Logout& logout) override;
    void onQuote(const Quote& quote) override;
    void onPositions(const PositionReport& report) override;
    void onNote(const std::string& text) override;
    void startReconciliation();
    void massStatusAnswered(const Execution& e);
    void positionsAnswered();
    void checkReconciled();
    void giveUpReconciliation();
    void checkBreakeven();
    std::int64_t bar() const;
    void releaseHeld();
    void save();
    void checkWrite();

    Venue& venue_;
    const VenueConfig& config_;
    const engine::Clock& clock_;
    const double pointsPerUnit_; // 10 to the power of Digits
    engine::UniqueFd bookLock_;  // held until the last book is written
    Book book_;
    BookWriter writer_;
    bool dirty_ = false;
    bool saveFailed_ = false; // told the panel; until a write succeeds again

    bool loggedOn_ = false;
    std::string lastLogout_; // said once until the next logon
    std::optional<Reconciliation> reconciliation_;
    std::int64_t bid_ = 0, ask_ = 0; // points; 0 until the venue quotes

    bool pause_ = false;
    std::int32_t breakeven_ = 0;
    std::vector<Held> held_;

    std::vector<std::string> errors_;
    engine::Journal journal_;
};

} // namespace vor::fix
