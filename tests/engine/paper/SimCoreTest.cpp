// The engine's core on a fake clock and a scripted price feed: no threads, no sleeping.
#include "engine/paper/SimCore.h"
#include "tests/engine/base/PollingPanel.h"
#include "tests/engine/paper/FakeMarket.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace vor::sim {
namespace {

using engine::Action;
using engine::PollingPanel;

constexpr std::int64_t kBid = SimEngine::kStartBidPoints; // 1.10000
constexpr std::int64_t kAsk = kBid + SimEngine::kSpreadPoints;
double px(std::int64_t points) {
    return static_cast<double>(points) / 1e5;
}

class Core : public testing::Test {
  protected:
    void SetUp() override { make(); }

    void make(Settings s = {}) {
        settings = s;
        auto f = std::make_unique<ScriptFeed>();
        feed = f.get();
        engine = std::make_unique<SimEngine>(settings, clock, std::move(f));
    }
    void run(std::int64_t ms) {
        for (std::int64_t left = ms; left > 0; left -= 100) {
            clock.now += std::min<std::int64_t>(left, 100);
            engine->advance();
            shown.followTicketsOf(engine->positions(), engine->orders()); // as the library does
        }
    }
    void tick(std::int64_t bid) {
        feed->bid = bid;
        run(SimEngine::kTickMs);
    }
    void settle() { run(settings.latencyMs); }

    void send(Action a, std::function<void(SimEngine&)> values = {}, bool onOrders = false) {
        engine->resetAction();
        if (values) values(*engine);
        if (onOrders) engine->setOrder(true);
        engine->setAction(a, true);
    }
    std::int64_t open(Action side, double lot = 0.1) {
        send(side, [=](SimEngine& e) { e.setLotSize(lot); });
        settle();
        return engine->positions().back().ticket;
    }
    std::int64_t place(Action side, std::int64_t at, double lot = 0.1) {
        send(
            side, [=](SimEngine& e) { e.setLotSize(lot), e.setOrderPrice(px(at)); }, true);
        settle();
        return engine->orders().back().ticket;
    }
    void modifyPosition(std::int64_t ticket, double sl, double tp) {
        engine->selectPosition(ticket);
        send(Action::Modify, [=](SimEngine& e) { e.setStopLoss(sl), e.setTakeProfit(tp); });
        settle();
    }
    std::string journal() {
        std::string all;
        for (auto& e : engine->takeJournal())
            all += std::to_string(e.ticket) + " " + e.text + "\n";
        return all;
    }
    const Position& position(int i) { return engine->positions().at(i); }

    Settings settings;
    engine::FakeClock clock;
    ScriptFeed* feed = nullptr;
    std::unique_ptr<SimEngine> engine;
    engine::ShownLists shown; // the lists as the library in process shows them
};

TEST_F(Core, MarketOrdersOpenAfterTheLatencyAtAskOrBid) {
    send(Action::Buy, [](SimEngine& e) { e.setLotSize(0.25); });
    run(settings.latencyMs - 1);
    EXPECT_EQ(engine->totalPositions(), 0);
    run(1);
    ASSERT_EQ(engine->totalPositions(), 1);
    EXPECT_EQ(position(0).side, Side::Buy);
    EXPECT_EQ(position(0).openPoints, kAsk);
    EXPECT_DOUBLE_EQ(position(0).lots, 0.25);

    open(Action::Sell);
    ASSERT_EQ(engine->totalPositions(), 2);
    EXPECT_EQ(position(1).side, Side::Sell);
    EXPECT_EQ(position(1).openPoints, kBid);
    EXPECT_NE(journal().find("position opened by command 1: buy 0.25 lots at 1.10002"),
              std::string::npos);
}

TEST_F(Core, CloseClosesTheSelectedPositionAtMarket) {
    std::int64_t a = open(Action::Buy), b = open(Action::Buy);
    tick(kBid + 7);
    engine->selectPosition(a);
    send(Action::Close);
    settle();
    ASSERT_EQ(engine->totalPositions(), 1);
    EXPECT_EQ(position(0).ticket, b);
    EXPECT_NE(journal().find("position closed by command 3 at 1.10007 (+5 points)"),
              std::string::npos);
}

TEST_F(Core, TheCommandActsOnTheTicketSelectedAtSubmission) {
    std::int64_t a = open(Action::Buy), b = open(Action::Buy);
    engine->selectPosition(a);
    send(Action::Close);
    engine->selectPosition(b); // the panel moves on before the engine executes
    settle();
    ASSERT_EQ(engine->totalPositions(), 1);
    EXPECT_EQ(position(0).ticket, b);
}

TEST_F(Core, ModifySetsStopLossAndTakeProfitOfThePosition) {
    std::int64_t t = open(Action::Buy);
    modifyPosition(t, px(kBid - 50), px(kBid + 80));
    EXPECT_EQ(position(0).stopLoss, kBid - 50);
    EXPECT_EQ(position(0).takeProfit, kBid + 80);

    modifyPosition(t, 0, px(kBid + 90)); // 0 means none
    EXPECT_EQ(position(0).stopLoss, 0);
    EXPECT_EQ(position(0).takeProfit, kBid + 90);

    // A value the command does not carry stays as it is.
    engine->selectPosition(t);
    send(Action::Modify, [](SimEngine& e) { e.setStopLoss(px(kBid - 20)); });
    settle();
    EXPECT_EQ(position(0).stopLoss, kBid - 20);
    EXPECT_EQ(position(0).takeProfit, kBid + 90);
}

TEST_F(Core, PendingOrderTypeFollowsSideAndPrice) {
    struct Case {
        Action side;
        std::int64_t at;
        OrderType type;
    } cases[] = {
        {Action::Buy, kAsk - 30, OrderType::BuyLimit},
        {Action::Buy, kAsk + 30, OrderType::BuyStop},
        {Action::Sell, kBid + 30, OrderType::SellLimit},
        {Action::Sell, kBid - 30, OrderType::SellStop},
    };
    for (const auto& c : cases) {
        std::int64_t t = place(c.side, c.at);
        const PendingOrder& o = engine->orders().back();
        EXPECT_EQ(o.ticket, t);
        EXPECT_EQ(o.type, c.type) << "price " << c.at;
        EXPECT_EQ(o.pricePoints, c.at);
    }
    EXPECT_EQ(engine->totalOrders(), 4);
    EXPECT_EQ(engine->totalPositions(), 0);
}

TEST_F(Core, PendingOrderFillsWhenTheMarketCrossesItsPrice) {
    // Each case: the order, a bid that does not reach it, a bid that does.
    struct Case {
        Action side;
        std::int64_t at;
        std::int64_t nearBid, crossBid;
        Side filled;
    } cases[] = {
        {Action::Buy, kAsk - 30, kBid - 27, kBid - 30, Side::Buy},   // limit: ask down to price
        {Action::Buy, kAsk + 30, kBid + 29, kBid + 30, Side::Buy},   // stop: ask up to price
        {Action::Sell, kBid + 30, kBid + 29, kBid + 31, Side::Sell}, // limit: bid up to price
        {Action::Sell, kBid - 30, kBid - 29, kBid - 30, Side::Sell}, // stop: bid down to price
    };
    for (const auto& c : cases) {
        make();
        std::int64_t order = place(c.side, c.at);
        tick(c.nearBid);
        ASSERT_EQ(engine->totalOrders(), 1);
        tick(c.crossBid);
        EXPECT_EQ(engine->totalOrders(), 0);
        ASSERT_EQ(engine->totalPositions(), 1);
        EXPECT_EQ(position(0).side, c.filled);
        EXPECT_GT(position(0).ticket, order); // a position gets a ticket of its own
        EXPECT_EQ(position(0).openPoints, c.filled == Side::Buy ? c.crossBid + 2 : c.crossBid);
    }
}

TEST_F(Core, ModifyAndDeleteThePendingOrder) {
    std::int64_t t = place(Action::Buy, kAsk - 30);
    engine->selectOrder(t);
    send(
        Action::Modify,
        [](SimEngine& e) {
            e.setOrderPrice(px(kAsk + 40)), e.setStopLoss(px(kAsk + 10)),
                e.setTakeProfit(px(kAsk + 90));
        },
        true);
    settle();
    const PendingOrder& o = engine->orders().at(0);
    EXPECT_EQ(o.pricePoints, kAsk + 40);
    EXPECT_EQ(o.type, OrderType::BuyStop); // now above the market
    EXPECT_EQ(o.stopLoss, kAsk + 10);
    EXPECT_EQ(o.takeProfit, kAsk + 90);

    // The levels go with the fill.
    tick(kBid + 40);
    ASSERT_EQ(engine->totalPositions(), 1);
    EXPECT_EQ(position(0).stopLoss, kAsk + 10);

    std::int64_t d = place(Action::Sell, kBid + 300);
    engine->selectOrder(d);
    send(Action::Close, {}, true);
    settle();
    EXPECT_EQ(engine->totalOrders(), 0);
    EXPECT_NE(journal().find(std::to_string(d) + " order deleted"), std::string::npos);
}

TEST_F(Core, StopLossAndTakeProfitClose) {
    struct Case {
        Action side;
        std::int64_t sl, tp; // points from the open price
        std::int64_t quietBid, hitBid;
        const char* reason;
    } cases[] = {
        {Action::Buy, -20, 30, kBid - 17, kBid - 18, "by stop loss at 1.09982"},
        {Action::Buy, -20, 30, kBid + 31, kBid + 32, "by take profit at 1.10032"},
        {Action::Sell, 20, -30, kBid + 17, kBid + 18, "by stop loss at 1.10020"},
        {Action::Sell, 20, -30, kBid - 31, kBid - 32, "by take profit at 1.09970"},
    };
    for (const auto& c : cases) {
        make();
        std::int64_t t = open(c.side);
        std::int64_t o = position(0).openPoints;
        modifyPosition(t, px(o + c.sl), px(o + c.tp));
        tick(c.quietBid);
        ASSERT_EQ(engine->totalPositions(), 1) << c.reason;
        tick(c.hitBid);
        EXPECT_EQ(engine->totalPositions(), 0) << c.reason;
        EXPECT_NE(journal().find(c.reason), std::string::npos) << c.reason;
    }
}

// A stop hit and a pending order filled in one tick leave as many positions as before: the
// panel, which re-reads a list when its count changes, is shown the closing first and the
// opening at its next poll.
TEST_F(Core, AStopHitAndAFillInOneTickShowThePanelTheClosingFirst) {
    const std::int64_t sell = open(Action::Sell); // at kBid, closed at the ask
    modifyPosition(sell, px(kAsk + 10), 0);
    const std::int64_t order = place(Action::Buy, kAsk + 10); // a buy stop
    PollingPanel positions(shown.positions), orders(shown.orders);
    ASSERT_EQ(positions.poll(), engine::ShownList::Tickets{sell});
    ASSERT_EQ(orders.poll(), engine::ShownList::Tickets{order});

    tick(kBid + 10); // the ask reaches both
    ASSERT_EQ(engine->totalPositions(), 1);
    const std::int64_t filled = position(0).ticket;
    EXPECT_NE(filled, sell);
    EXPECT_EQ(positions.pollUntilSteady(), (std::vector<engine::ShownList::Tickets>{{}, {filled}}));
    EXPECT_EQ(orders.pollUntilSteady(), std::vector<engine::ShownList::Tickets>{{}});
}

TEST_F(Core, BreakevenMovesTheStopLossToTheOpenPriceOnce) {
    engine->setBreakeven(10);
    std::int64_t buy = open(Action::Buy);   // at kAsk
    std::int64_t sell = open(Action::Sell); // at kBid
    tick(kAsk + 9);                         // buy +9, sell -11
    EXPECT_EQ(position(0).stopLoss, 0);
    tick(kAsk + 10); // buy +10
    EXPECT_EQ(position(0).stopLoss, kAsk);
    EXPECT_EQ(position(1).stopLoss, 0);
    tick(kBid - 12); // sell: ask kBid-10, +10; buy's stop loss closes it
    ASSERT_EQ(engine->totalPositions(), 1);
    EXPECT_EQ(position(0).ticket, sell);
    EXPECT_EQ(position(0).stopLoss, kBid);
    std::string j = journal();
    EXPECT_NE(j.find(std::to_string(buy) + " breakeven: stop loss moved to the open price 1.10002"),
              std::string::npos);

    // A trader's own stop loss after the move is left alone.
    modifyPosition(sell, px(kBid + 5), 0);
    tick(kBid - 20);
    EXPECT_EQ(position(0).stopLoss, kBid + 5);
}

TEST_F(Core, BreakevenOffOrAlreadyBeyondTheOpenPriceMovesNothing) {
    std::int64_t t = open(Action::Buy);
    tick(kBid + 100);
    EXPECT_EQ(position(0).stopLoss, 0); // off by default
    modifyPosition(t, px(kAsk + 50), 0);
    engine->setBreakeven(10);
    tick(kBid + 110);
    EXPECT_EQ(position(0).stopLoss, kAsk + 50);
}

TEST_F(Core, PauseHaltsTheMarketAtTheStartOfEachNewBar) {
    Settings s;
    s.barSeconds = 1; // ten ticks a bar
    make(s);
    engine->setPause(true);
    for (int i = 1; i <= 9; ++i)
        tick(kBid + i);
    EXPECT_FALSE(engine->halted());
    tick(kBid + 10); // the first tick of bar 1
    EXPECT_TRUE(engine->halted());
    EXPECT_EQ(engine->barIndex(), 1);

    // Halted: time passes, the price stands, but commands still execute at it.
    feed->bid = kBid + 500;
    run(5000);
    EXPECT_EQ(engine->bid(), kBid + 10);
    EXPECT_EQ(engine->nextWakeMs(), SimEngine::kNever);
    open(Action::Buy);
    EXPECT_EQ(position(0).openPoints, kBid + 12);

    // Off and on again steps exactly one bar.
    engine->setPause(false);
    engine->setPause(true);
    EXPECT_FALSE(engine->halted());
    run(900);
    EXPECT_FALSE(engine->halted());
    run(100);
    EXPECT_TRUE(engine->halted());
    EXPECT_EQ(engine->barIndex(), 2);

    engine->setPause(false);
    run(3000);
    EXPECT_FALSE(engine->halted());
    EXPECT_EQ(engine->barIndex(), 5);
    std::string j = journal();
    EXPECT_NE(j.find("market paused at the start of bar 1"), std::string::npos);
    EXPECT_NE(j.find("market resumed in bar 2"), std::string::npos);
}

TEST_F(Core, EachBarReportsThePriceAndTheFloatingProfit) {
    Settings s;
    s.barSeconds = 1; // ten ticks a bar
    make(s);
    std::int64_t buy = open(Action::Buy, 0.1); // at the ask, kBid + 2
    std::int64_t sell = open(Action::Sell, 2); // at the bid, kBid
    tick(kBid + 5);
    journal();
    EXPECT_EQ(engine->floatingPoints(position(0)), 3);
    EXPECT_EQ(engine->floatingPoints(position(1)), -7); // a sell closes at the ask
    EXPECT_DOUBLE_EQ(engine->floatingLotPoints(), 0.1 * 3 - 2 * 7);

    // Three ticks ran while the two opened, the fourth above: bar 1 starts at the tenth.
    for (int i = 5; i < 10; ++i)
        tick(kBid + 5);
    EXPECT_EQ(journal(), "");
    tick(kBid - 4);
    std::string t = std::to_string(buy), u = std::to_string(sell);
    EXPECT_EQ(journal(),
              "0 bar 1 opened: bid 1.09996, ask 1.09998\n" + t +
                  " floating profit at bar 1: -6 points, -0.6 lot-points (buy 0.1 lots at "
                  "1.10002)\n" +
                  u +
                  " floating profit at bar 1: +2 points, +4 lot-points (sell 2 lots at 1.10000)\n"
                  "0 floating profit at bar 1: +3.4 lot-points in total\n");

    // Positions that the bar's first tick closes are gone from its report.
    modifyPosition(buy, 0, px(kBid + 10));
    journal();
    for (int i = 0; i < 9; ++i)
        tick(kBid + 10);
    std::string j = journal();
    EXPECT_NE(j.find("position closed by take profit"), std::string::npos);
    EXPECT_NE(j.find("0 bar 2 opened: bid 1.10010, ask 1.10012\n"), std::string::npos) << j;
    EXPECT_EQ(j.find(t + " floating profit"), std::string::npos) << j;
    EXPECT_NE(j.find("0 floating profit at bar 2: -24 lot-points in total"), std::string::npos)
        << j;
}

TEST_F(Core, BadCommandsAreRejectedWholeWithTheReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using Values = std::function<void(SimEngine&)>;
    auto lot = [](double v) -> Values { return [=](SimEngine& e) { e.setLotSize(v); }; };
    auto pending = [](double l, double p) -> Values {
        return [=](SimEngine& e) { e.setLotSize(l), e.setOrderPrice(p); };
    };
    auto stops = [](double sl, double tp) -> Values {
        return [=](SimEngine& e) { e.setStopLoss(sl), e.setTakeProfit(tp); };
    };
    struct Case {
        const char* name;
        Action action;
        bool onOrders;
        Values values;
        std::int64_t select; // -1: the existing ticket of that list
        const char* reason;
    } cases[] = {
        {"lot 0", Action::Buy, false, lot(0), 0, "lot size is not a positive finite number"},
        {"lot -1", Action::Sell, false, lot(-1), 0, "lot size is not a positive finite"},
        {"lot NaN", Action::Buy, false, lot(nan), 0, "lot size is not a positive finite"},
        {"lot inf", Action::Buy, false, lot(inf), 0, "lot size is not a positive finite"},
        {"no lot", Action::Buy, false, {}, 0, "lot size is not a positive finite"},
        {"order lot NaN", Action::Buy, true, pending(nan, 1.0), 0, "lot size is not"},
        {"price 0", Action::Buy, true, pending(0.1, 0), 0, "order price is not a positive"},
        {"price -1", Action::Sell, true, pending(0.1, -1), 0, "order price is not a positive"},
        {"price NaN", Action::Buy, true, pending(0.1, nan), 0, "order price is not a positive"},
        {"price inf", Action::Buy, true, pending(0.1, inf), 0, "order price is not a positive"},
        {"price 1e300", Action::Buy, true, pending(0.1, 1e300), 0, "order price is not"},
        {"no price", Action::Buy, true, lot(0.1), 0, "order price is not a positive"},
        {"modify no selection", Action::Modify, false, stops(0, 0), 0, "no position is selected"},
        {"modify gone", Action::Modify, false, stops(0, 0), 999, "position 999 is gone"},
        {"close no selection", Action::Close, false, {}, 0, "no position is selected"},
        {"close gone", Action::Close, false, {}, 999, "position 999 is gone"},
        {"delete no selection", Action::Close, true, {}, 0, "no order is selected"},
        {"delete gone", Action::Close, true, {}, 999, "order 999 is gone"},
        {"modify order gone", Action::Modify, true, stops(0, 0), 999, "order 999 is gone"},
        {"stop loss NaN", Action::Modify, false, stops(nan, 0), -1, "stop loss is not 0 or"},
        {"stop loss -1", Action::Modify, false, stops(-1, 0), -1, "stop loss is not 0 or"},
        {"take profit inf", Action::Modify, false, stops(0, inf), -1, "take profit is not 0"},
        {"stop loss above bid", Action::Modify, false, stops(px(kBid + 1), 0), -1,
         "stop loss is not below the price"},
        {"take profit below bid", Action::Modify, false, stops(0, px(kBid - 1)), -1,
         "take profit is not above the price"},
        {"order price NaN", Action::Modify, true, pending(0.1, nan), -1, "order price is not"},
        {"order stop loss above price", Action::Modify, true, stops(px(kAsk - 10), 0), -1,
         "stop loss is not below the price"},
    };
    for (const auto& c : cases) {
        make();
        std::int64_t pos = open(Action::Buy);
        modifyPosition(pos, px(kBid - 100), px(kBid + 100));
        std::int64_t ord = place(Action::Buy, kAsk - 20);
        journal();
        const Position before = position(0);
        const PendingOrder orderBefore = engine->orders().at(0);
        std::int64_t sel = c.select == -1 ? (c.onOrders ? ord : pos) : c.select;
        c.onOrders ? engine->selectOrder(sel) : engine->selectPosition(sel);
        send(c.action, c.values, c.onOrders);
        settle();
        EXPECT_EQ(engine->totalPositions(), 1) << c.name;
        EXPECT_EQ(engine->totalOrders(), 1) << c.name;
        EXPECT_EQ(position(0).stopLoss, before.stopLoss) << c.name;
        EXPECT_EQ(position(0).takeProfit, before.takeProfit) << c.name;
        EXPECT_EQ(engine->orders().at(0).pricePoints, orderBefore.pricePoints) << c.name;
        EXPECT_EQ(engine->orders().at(0).stopLoss, orderBefore.stopLoss) << c.name;
        std::string j = journal();
        EXPECT_NE(j.find("rejected: "), std::string::npos) << c.name << "\n" << j;
        EXPECT_NE(j.find(c.reason), std::string::npos) << c.name << "\n" << j;
    }
}

TEST_F(Core, BuyAndSellAtTheMaximumCountAreRejected) {
    Settings s;
    s.maxPositions = 2;
    s.maxOrders = 1;
    make(s);
    // Queued together, all three pass the panel's count test; the engine holds the line.
    for (int i = 0; i < 3; ++i)
        send(Action::Buy, [](SimEngine& e) { e.setLotSize(0.1); });
    settle();
    EXPECT_EQ(engine->totalPositions(), 2);
    EXPECT_NE(journal().find("command 3 rejected: the maximum of 2 positions is reached"),
              std::string::npos);

    place(Action::Sell, kBid + 50);
    place(Action::Sell, kBid + 60);
    EXPECT_EQ(engine->totalOrders(), 1);
    EXPECT_NE(journal().find("rejected: the maximum of 1 pending orders is reached"),
              std::string::npos);

    // An order that fills while the positions are at their maximum is cancelled.
    tick(kBid + 50);
    EXPECT_EQ(engine->totalOrders(), 0);
    EXPECT_EQ(engine->totalPositions(), 2);
    EXPECT_NE(journal().find("order cancelled at 1.10050: the maximum of 2 positions"),
              std::string::npos);
}

TEST_F(Core, ACommandNeedsResetActionAndNeverRevivesOldValues) {
    // Values and flags before any _ResetAction go nowhere.
    engine->setLotSize(0.1);
    engine->setAction(Action::Buy, true);
    settle();
    EXPECT_EQ(engine->totalPositions(), 0);
    EXPECT_EQ(engine->queuedCommands(), 0u);
    EXPECT_NE(journal().find("_SetBuy ignored: no command is open"), std::string::npos);

    // A false flag is no flag; the first true one submits.
    engine->resetAction();
    engine->setLotSize(0.3);
    engine->setAction(Action::Buy, false);
    EXPECT_EQ(engine->queuedCommands(), 0u);
    engine->setAction(Action::Sell, true);
    EXPECT_EQ(engine->queuedCommands(), 1u);
    // After submission the command is closed: a later value or flag submits nothing.
    engine->setLotSize(5);
    engine->setAction(Action::Buy, true);
    EXPECT_EQ(engine->queuedCommands(), 1u);
    settle();
    ASSERT_EQ(engine->totalPositions(), 1);
    EXPECT_EQ(position(0).side, Side::Sell);
    EXPECT_DOUBLE_EQ(position(0).lots, 0.3);

    // A new command starts empty: no lot carried over from the last one.
    send(Action::Buy);
    settle();
    EXPECT_EQ(engine->totalPositions(), 1);
    EXPECT_NE(journal().find("rejected: the lot size is not a positive finite number"),
              std::string::npos);

    // Nor the pending mark: a market Buy after a pending one opens a position.
    place(Action::Buy, kAsk - 100);
    open(Action::Buy);
    EXPECT_EQ(engine->totalPositions(), 2);
    EXPECT_EQ(engine->totalOrders(), 1);

    // A command left without an action flag is never executed.
    engine->resetAction();
    engine->setLotSize(0.1);
    run(10'000);
    EXPECT_EQ(engine->totalPositions(), 2);
}

TEST_F(Core, ADroppedCommandLeavesNoCommandOpen) {
    engine->dropCommand("nothing open");
    EXPECT_EQ(journal(), ""); // nothing to drop, nothing to say
    engine->resetAction();
    engine->setLotSize(0.3);
    engine->dropCommand("the panel disconnected");
    engine->setAction(Action::Buy, true); // a flag after the drop submits nothing
    settle();
    EXPECT_EQ(engine->totalPositions(), 0);
    EXPECT_EQ(journal(), "0 open command dropped: the panel disconnected\n"
                         "0 _SetBuy ignored: no command is open (a command starts with "
                         "_ResetAction)\n");
}

TEST_F(Core, TicketsArePositiveUniqueIncreasingWithOneBasedIndexes) {
    std::int64_t p1 = open(Action::Buy);
    std::int64_t o1 = place(Action::Buy, kAsk - 50);
    std::int64_t p2 = open(Action::Sell);
    std::int64_t o2 = place(Action::Sell, kBid + 50);
    std::int64_t p3 = open(Action::Buy);
    EXPECT_GT(p1, 0);
    EXPECT_LT(p1, o1);
    EXPECT_LT(o1, p2);
    EXPECT_LT(p2, o2);
    EXPECT_LT(o2, p3);

    engine->selectPosition(p2);
    send(Action::Close);
    settle();
    struct Case {
        std::int32_t index;
        std::int64_t position, order;
    } cases[] = {
        {1, p1, o1}, {2, p3, o2},     {3, 0, 0},       {0, 0, 0},
        {-1, 0, 0},  {INT_MIN, 0, 0}, {INT_MAX, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown.positions.ticket(c.index), c.position) << c.index;
        EXPECT_EQ(shown.orders.ticket(c.index), c.order) << c.index;
    }
    // A reused ticket would let a stale selection act on the wrong trade.
    std::int64_t p4 = open(Action::Buy);
    EXPECT_GT(p4, p3);
}

// As a venue's, so that a new run's screen captures never replace an earlier run's.
TEST_F(Core, TicketsAreUniqueAcrossRuns) {
    for (std::int64_t gapMs : {1'000, 86'400'000}) {
        make();
        // The earlier run ends with a burst: five orders filled in one tick.
        open(Action::Buy);
        for (int i = 0; i < 5; ++i)
            place(Action::Buy, kAsk - 10 - i);
        tick(kBid - 20);
        ASSERT_EQ(engine->totalPositions(), 6);
        const std::int64_t last = position(5).ticket;

        clock.now += gapMs;
        make();
        EXPECT_GT(open(Action::Buy), last) << gapMs << " ms later";
    }
}

TEST_F(Core, PricesFollowDigits) {
    Settings s;
    s.digits = 3;
    make(s);
    open(Action::Buy);
    EXPECT_NE(journal().find("at 110.002"), std::string::npos);
    s.digits = 0;
    make(s);
    std::int64_t t = open(Action::Buy);
    modifyPosition(t, 109000, 0); // a price of 109000 is 109000 points at no decimals
    EXPECT_EQ(position(0).stopLoss, 109000);
    EXPECT_NE(journal().find("stop loss 109000"), std::string::npos);
}

TEST(RandomWalkTest, ASeedReplaysTheMarketAndThePriceStaysAboveTheFloor) {
    RandomWalk a(42), b(42), c(43);
    std::int64_t pa = SimEngine::kFloorPoints + 5, pb = pa, pc = pa;
    bool differs = false;
    for (int i = 0; i < 100000; ++i) {
        pa = a.nextBid(pa);
        pb = b.nextBid(pb);
        pc = c.nextBid(pc);
        ASSERT_EQ(pa, pb);
        ASSERT_GE(pa, SimEngine::kFloorPoints);
        ASSERT_GE(pc, SimEngine::kFloorPoints);
        differs |= pa != pc;
    }
    EXPECT_TRUE(differs);
}

TEST(EngineClock, ALongStallSkipsTicksButStillRunsCommands) {
    engine::FakeClock clock;
    Settings s;
    s.seed = 7;
    SimEngine e(s, clock);
    e.resetAction();
    e.setLotSize(0.1);
    e.setAction(Action::Buy, true);
    clock.now += 3'600'000; // an hour without the worker, e.g. a suspended laptop
    e.advance();
    EXPECT_EQ(e.totalPositions(), 1);
    EXPECT_LE(e.barIndex(), 0); // at most 50 ticks ran: no bar was crossed
    EXPECT_EQ(e.nextWakeMs(), clock.now + SimEngine::kTickMs);
}

// Ten lines a second about the panel's calls, then a count of the rest once the second is
// over; and however long nobody takes the journal, what waits in it stays bounded.
TEST_F(Core, AFloodOfIgnoredCallsKeepsTheJournalBounded) {
    for (int i = 0; i < 500; ++i)
        engine->setLotSize(1);
    EXPECT_EQ(engine->takeJournal().size(), std::size_t(engine::NoteLimit::kPerSecond));
    run(999);
    EXPECT_TRUE(engine->takeJournal().empty());
    run(1);
    auto counted = engine->takeJournal();
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].text, "490 more lines about the panel's calls left out of the journal");

    for (std::size_t second = 0; second < engine::Journal::kMaxEntries / 10 + 50; ++second) {
        clock.now += 1000;
        for (int i = 0; i < engine::NoteLimit::kPerSecond + 1; ++i)
            engine->setLotSize(1);
    }
    auto lines = engine->takeJournal();
    ASSERT_EQ(lines.size(), engine::Journal::kMaxEntries + 1);
    EXPECT_TRUE(lines.back().text.ends_with(" journal lines dropped")) << lines.back().text;
    EXPECT_TRUE(engine->takeJournal().empty());
}

} // namespace
} // namespace vor::sim
