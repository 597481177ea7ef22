// The reference engine's core: a simulated market, positions, pending orders and the commands
// that the engine library's calls build. A plain single-threaded class on an injected clock; the
// exported functions wrap one instance of it behind a mutex and drive it from a worker thread.
#pragma once

#include "engine/base/Clock.h"
#include "engine/base/Commands.h"
#include "engine/base/Journal.h"
#include "engine/paper/Settings.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vor::sim {

// Where the market's bid comes from, one tick at a time, in points of Digits.
class PriceFeed {
  public:
    virtual ~PriceFeed() = default;
    virtual std::int64_t nextBid(std::int64_t bid) = 0;
};

// A seeded random walk of -3..+3 points per tick; integer only, so a seed replays exactly.
class RandomWalk final : public PriceFeed {
  public:
    explicit RandomWalk(std::uint64_t seed) : state_(seed) {}
    std::int64_t nextBid(std::int64_t bid) override;

  private:
    std::uint64_t next();
    std::uint64_t state_;
};

enum class Side { Buy, Sell };
enum class OrderType { BuyLimit, BuyStop, SellLimit, SellStop };

const char* sideName(Side side);           // "buy", "sell"
const char* orderTypeName(OrderType type); // "buy limit", ...

// Prices are held in integer points of Digits; 0 means "none" for stop loss and take profit.
struct Position {
    std::int64_t ticket = 0;
    Side side = Side::Buy;
    double lots = 0;
    std::int64_t openPoints = 0;
    std::int64_t stopLoss = 0;
    std::int64_t takeProfit = 0;
    bool breakevenDone = false;
};

struct PendingOrder {
    std::int64_t ticket = 0;
    OrderType type = OrderType::BuyLimit;
    double lots = 0;
    std::int64_t pricePoints = 0;
    std::int64_t stopLoss = 0;
    std::int64_t takeProfit = 0;
};

class SimEngine {
  public:
    static constexpr std::int64_t kTickMs = 100;
    static constexpr std::int64_t kSpreadPoints = 2;
    static constexpr std::int64_t kStartBidPoints = 110000; // 1.10000 at five digits
    static constexpr std::int64_t kFloorPoints = 1000;      // the walk reflects here
    static constexpr int kMaxCatchUpTicks = 50;             // a longer stall drops ticks
    static constexpr std::size_t kMaxQueuedCommands = 1000;
    static constexpr std::int64_t kNever = engine::kNever;

    // feed == nullptr: a RandomWalk seeded from settings.seed.
    SimEngine(const Settings& settings, const engine::Clock& clock,
              std::unique_ptr<PriceFeed> feed = nullptr);
    SimEngine(const SimEngine&) = delete;
    SimEngine& operator=(const SimEngine&) = delete;

    // The commands, as the engine library's calls build them (engine/base/Commands.h): each
    // one submitted waits for the latency, then runs at its turn in advance().
    engine::CommandAssembly& commands() { return commands_; }
    void resetAction() { commands_.resetAction(); }
    void setLotSize(double lot) { commands_.setLotSize(lot); }
    void setOrderPrice(double price) { commands_.setOrderPrice(price); }
    void setStopLoss(double price) { commands_.setStopLoss(price); }
    void setTakeProfit(double price) { commands_.setTakeProfit(price); }
    void setOrder(bool on) { commands_.setOrder(on); }
    void setAction(engine::Action action, bool on);
    void dropCommand(const std::string& why) { commands_.drop(why); }
    void submit(engine::Command command);

    // Immediate settings, not commands.
    void setPause(bool on);
    void setBreakeven(std::int32_t points);
    void selectPosition(std::int64_t ticket) { commands_.selectPosition(ticket); }
    void selectOrder(std::int64_t ticket) { commands_.selectOrder(ticket); }

    std::int32_t totalPositions() const { return static_cast<std::int32_t>(positions_.size()); }
    std::int32_t totalOrders() const { return static_cast<std::int32_t>(orders_.size()); }
    std::int32_t maxPositions() const { return settings_.maxPositions; }
    std::int32_t maxOrders() const { return settings_.maxOrders; }
    std::int32_t digits() const { return settings_.digits; }
    bool shared() const { return settings_.shared; }
    bool pause() const { return pause_; }
    std::int32_t breakeven() const { return breakeven_; }
    std::int64_t selectedPosition() const { return commands_.selectedPosition(); }
    std::int64_t selectedOrder() const { return commands_.selectedOrder(); }

    // Runs market ticks and due commands, in time order, up to the clock's now.
    void advance();
    // The clock time at which advance() next has work (a tick, a due command, the count of
    // the panel's lines left out of the journal); kNever when halted and idle.
    std::int64_t nextWakeMs() const;

    std::int64_t bid() const { return bid_; }
    std::int64_t ask() const { return bid_ + kSpreadPoints; }
    bool halted() const { return halted_; }
    std::int64_t barIndex() const { return marketMs_ / barMs_; }
    const std::vector<Position>& positions() const { return positions_; }
    const std::vector<PendingOrder>& orders() const { return orders_; }
    std::size_t queuedCommands() const { return queue_.size(); }

    // Floating profit: what closing the position at the market now would gain, in points
    // (a buy closes at the bid, a sell at the ask), and in lot-points, points times lots, so
    // that positions of different sizes add up.
    std::int64_t floatingPoints(const Position& p) const;
    static double lotPoints(const Position& p, std::int64_t points) { return p.lots * points; }
    double floatingLotPoints() const; // of all open positions

    // The journal (engine/base/Journal.h): the market's lines, and those the panel causes.
    void note(std::int64_t ticket, std::string text) { journal_.note(ticket, std::move(text)); }
    void notePanel(std::int64_t ticket, std::string text) {
        journal_.notePanel(ticket, std::move(text));
    }
    std::vector<engine::JournalEntry> takeJournal() { return journal_.take(); }
    engine::Journal& journal() { return journal_; }
    // Told each command the engine refuses, "<the command>: <why>", as its rejection is
    // journalled (on the engine's thread, under its owner's lock).
    void onRefusal(std::function<void(const std::string&)> listener) {
        refusals_ = std::move(listener);
    }

  private:
    using Command = engine::Command;
    struct Queued {
        Command command;
        std::int64_t dueMs = 0;
    };

    void execute(const Command& c);
    void openPosition(const Command& c);
    void placeOrder(const Command& c);
    void modifyPosition(const Command& c);
    void modifyOrder(const Command& c);
    void closePosition(const Command& c);
    void deleteOrder(const Command& c);
    void reject(const Command& c, std::int64_t ticket, const std::string& why);
    template <class T>
    T* selected(const Command& c, std::vector<T>& list, std::int64_t ticket, const char* noun);
    bool stopLevels(const Command& c, std::int64_t ticket, std::int64_t& sl, std::int64_t& tp);
    const Position& open(Side side, double lots, std::int64_t stopLoss, std::int64_t takeProfit);
    std::int64_t newTicket();
    OrderType orderType(Side side, std::int64_t points) const;
    std::int64_t nextTickMs() const;
    std::int64_t nextCommandMs() const;
    void runTick();
    void fillOrders();
    void checkPositions();
    using NoteFn = void (SimEngine::*)(std::int64_t, std::string);
    void closeAt(std::size_t index, std::int64_t price, const char* why, NoteFn journal);
    std::int64_t closePrice(Side side) const { return side == Side::Buy ? bid() : ask(); }
    void reportBar();

    std::optional<std::int64_t> toPoints(double price) const;
    std::string price(std::int64_t points) const;

    Settings settings_;
    const engine::Clock& clock_;
    std::unique_ptr<PriceFeed> feed_;
    std::int64_t barMs_;

    std::int64_t bid_ = kStartBidPoints;
    std::int64_t marketMs_ = 0; // market time: runs only while the market is not halted
    std::int64_t lastTickMs_;   // clock time of the last tick
    bool pause_ = false;
    bool halted_ = false;
    std::int32_t breakeven_ = 0;

    engine::Journal journal_;
    engine::CommandAssembly commands_{journal_};
    std::deque<Queued> queue_;
    std::int64_t nextTicket_ = 1; // the least the next ticket may be

    std::vector<Position> positions_;
    std::vector<PendingOrder> orders_;
    std::function<void(const std::string&)> refusals_;
};

} // namespace vor::sim
