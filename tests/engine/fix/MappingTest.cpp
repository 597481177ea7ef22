// Each row of the mapping from the panel's commands to FIX messages, and what the panel then
// sees: against the venue simulator, over a real FIX session.
#include "tests/engine/fix/FixFixture.h"

#include <cmath>

namespace vor::fix::test {
namespace {

using engine::Action;

// FIX tag values: '1' and '2' are sides in tag 54, while '2' and '3' are order types in tag 40, so
// kSellSide and kLimit share a character but belong to different fields.
constexpr char kBuySide = '1', kSellSide = '2', kLimit = '2', kStop = '3';

// The last message of a type the venue received, as FIX text with '|' between the fields.
std::string lastReceived(const VenueSimulator& sim, const std::string& type) {
    // Each matching message overwrites the last one, so the newest one wins; if none of the type
    // arrived, the result is empty and every find on it fails.
    std::string fix;
    for (const SimMessage& m : sim.received())
        if (m.msgType == type) fix = m.fix;
    // With '|' in place of SOH, a test can look for "|38=10000|" and the pipes on both sides keep
    // a tag from matching inside a longer tag or value.
    std::replace(fix.begin(), fix.end(), '\x01', '|');
    return fix;
}

// The fixture's config sets only Symbol, LotQuantity and Digits beyond the session keys, so the 20
// positions and 20 orders are the engine's own limits when the config leaves them out.
TEST_F(FixTest, AConfigWithOnlyTheVenuesKeysLogsOnSubscribesAndSharesTheState) {
    startEngine();
    EXPECT_EQ(engine_->digits(), 5);
    EXPECT_EQ(engine_->maxPositions(), 20);
    EXPECT_EQ(engine_->maxOrders(), 20);
    EXPECT_TRUE(engine_->positionTickets().empty());
    EXPECT_TRUE(engine_->orderTickets().empty());
    // The subscription's entry types are a repeating group, and so are the snapshot's prices:
    // both pass only with the data dictionary.
    const std::string request = lastReceived(*sim_, "V");
    // 267=2 opens the entry-type group with two entries: 269=0 is bid and 269=1 is offer. Next,
    // 146=1 opens the one-symbol group.
    EXPECT_NE(request.find("|267=2|269=0|269=1|"), std::string::npos) << request;
    EXPECT_NE(request.find("|146=1|55=EURUSD|"), std::string::npos) << request;
    // Trading opens with the market's prices known.
    EXPECT_EQ(engine_->bid(), 110000);
    EXPECT_EQ(engine_->ask(), 110002);
}

TEST_F(FixTest, MarketBuyAndSellOpenAPositionAtTheVenuesFill) {
    struct Case {
        Action action;
        Side side;
        const char* fields; // of the NewOrderSingle
        double openPrice;
    };
    // Lot 0.1 times kLot gives 38=10000. The lot then doubles, so the sell sends 0.2 lots as
    // 38=20000. A buy fills at the ask and a sell at the bid.
    const Case cases[] = {
        {Action::Buy, Side::Buy, "|38=10000|40=1|54=1|55=EURUSD|", kAsk},
        {Action::Sell, Side::Sell, "|38=20000|40=1|54=2|55=EURUSD|", kBid},
    };
    startEngine();
    double lot = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::size_t before = positions();
        market(c.action, lot);
        const std::int64_t t = waitNewPosition(before);
        ASSERT_NE(t, 0) << errors();
        EXPECT_NE(lastReceived(*sim_, "D").find(c.fields), std::string::npos)
            << lastReceived(*sim_, "D");
        const Position* p = position(t);
        EXPECT_EQ(p->side, c.side);
        // The position's quantity is compared in the engine's quantity units, made by toQty from
        // the lot times 100000.
        EXPECT_EQ(p->quantity, toQty(lot * kLot));
        EXPECT_DOUBLE_EQ(p->openPrice, c.openPrice);
        lot *= 2;
    }
    const std::vector<std::int64_t> tickets = engine_->positionTickets();
    ASSERT_EQ(tickets.size(), 2u);
    // Tickets rise, so the sell's ticket follows the buy's.
    EXPECT_LT(tickets[0], tickets[1]); // the newest at the end
    EXPECT_TRUE(errors_.empty()) << errors();
}

TEST_F(FixTest, PartialFillsAddToOnePosition) {
    startEngine();
    // The simulator fills the next order in two parts: 25000 and then 75000 of the 1.0-lot buy.
    sim_->fillNextInParts({0.25, 0.75});
    market(Action::Buy, 1.0);
    const std::int64_t t = waitNewPosition(0);
    ASSERT_NE(t, 0);
    // Only the first part has filled at this point: the position already exists at a quarter of
    // its size.
    EXPECT_EQ(position(t)->quantity, toQty(25000));
    sim_->setQuote(1.10010, 1.10012); // the rest fills at the new ask
    ASSERT_TRUE(pumpUntil([&] { return position(t)->quantity == toQty(100000); }));
    EXPECT_EQ(engine_->positionTickets(), std::vector<std::int64_t>{t});
    // The open price is averaged by quantity: 0.25 × 1.10002 + 0.75 × 1.10012 = 1.100095.
    EXPECT_NEAR(position(t)->openPrice, 0.25 * 1.10002 + 0.75 * 1.10012, 1e-9);
    EXPECT_TRUE(journalHas("position grew by 0.75 to 1 lots"));
}

TEST_F(FixTest, AReportThatComesTwiceCountsOnce) {
    startEngine();
    sim_->sendReportsTwice();
    sim_->fillNextInParts({0.25, 0.75});
    market(Action::Buy, 1.0);
    const std::int64_t t = waitNewPosition(0);
    ASSERT_NE(t, 0);
    // A pending order's round trip: the copy of the first part's report has arrived too.
    pending(Action::Buy, 0.1, 1.09);
    ASSERT_NE(waitNewOrder(0), 0);
    // Still 25000 and not 50000: the copy of the first part's report was seen and not counted
    // again.
    EXPECT_EQ(position(t)->quantity, toQty(25000));
    sim_->setQuote(1.10010, 1.10012);
    ASSERT_TRUE(pumpUntil([&] { return position(t)->quantity == toQty(100000); }));
    EXPECT_EQ(positions(), 1u);
    EXPECT_TRUE(errors_.empty()) << errors();
}

TEST_F(FixTest, ModifyKeepsStopLossAndTakeProfitAsAPairOfOrdersAndReplacesThem) {
    startEngine();
    market(Action::Buy, 0.1);
    const std::int64_t t = waitNewPosition(0);
    ASSERT_NE(t, 0);

    modifyPosition(t, 1.09, 1.11);
    // Below a buy's market the stop loss is a sell stop, and above it the take profit is a sell
    // limit, each for the position's 10000.
    ASSERT_TRUE(waitVenueOrder(kSellSide, kStop, 1.09, 10000));
    ASSERT_TRUE(waitVenueOrder(kSellSide, kLimit, 1.11, 10000));
    ASSERT_TRUE(pumpUntil([&] {
        return !engine_->book().orders.empty() && bookOrder(t, Role::TakeProfit)->acknowledged &&
               bookOrder(t, Role::StopLoss)->acknowledged;
    }));
    // Three NewOrderSingles: the market buy and the two protective orders.
    EXPECT_EQ(sim_->count("D"), 3);

    // The next Modify replaces both orders in place.
    modifyPosition(t, 1.095, 1.12);
    ASSERT_TRUE(waitVenueOrder(kSellSide, kStop, 1.095, 10000));
    ASSERT_TRUE(waitVenueOrder(kSellSide, kLimit, 1.12, 10000));
    // 'G' is a cancel/replace, one for each of the pair; no new order goes out.
    EXPECT_EQ(sim_->count("G"), 2);
    EXPECT_EQ(sim_->count("D"), 3);
    ASSERT_TRUE(pumpUntil([&] {
        return !bookOrder(t, Role::StopLoss)->change && !bookOrder(t, Role::TakeProfit)->change;
    }));

    // A stop loss of 0 takes the stop order away; the take profit stays.
    modifyPosition(t, 0, 1.12);
    // The wait covers both sides: the venue's stop order is gone, and so is the engine's StopLoss
    // order for the ticket.
    ASSERT_TRUE(pumpUntil(
        [&] { return venueOrders(kSellSide, kStop).empty() && !bookOrder(t, Role::StopLoss); }));
    EXPECT_EQ(venueOrders(kSellSide, kLimit).size(), 1u);
    EXPECT_EQ(position(t)->stopLoss, 0);
    // Points again: 1.12 with five digits reads as 112000.
    EXPECT_EQ(position(t)->takeProfit, 112000);
    EXPECT_TRUE(errors_.empty()) << errors();
}

TEST_F(FixTest, WhenOneOfThePairFillsThePositionClosesAndTheOtherIsCancelled) {
    struct Case {
        const char* name;
        double bid, ask; // a market that reaches one of the levels
        char remaining;  // the type of the order that must be cancelled
    };
    // A bid of 1.0899 falls below the 1.09 sell stop, and a bid of 1.1100 reaches the 1.11 sell
    // limit.
    const Case cases[] = {
        {"stop loss", 1.0899, 1.0901, kLimit},
        {"take profit", 1.1100, 1.1102, kStop},
    };
    startEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case moved the market, so each case starts again from the fixture's quote.
        sim_->setQuote(kBid, kAsk);
        market(Action::Buy, 0.1);
        // Passing 0 works because each case ends with no positions left.
        const std::int64_t t = waitNewPosition(0);
        ASSERT_NE(t, 0);
        modifyPosition(t, 1.09, 1.11);
        // The position must have both orders at the venue and none still waiting for an answer;
        // otherwise the quote could move before the pair is in place.
        ASSERT_TRUE(pumpUntil([&] { return venueOpenOrders() == 2 && !busyAtVenue(t); }));
        sim_->setQuote(c.bid, c.ask);
        ASSERT_TRUE(pumpUntil([&] { return positions() == 0 && venueOpenOrders() == 0; }));
        EXPECT_TRUE(journalHas(std::string("position closed by its ") + c.name));
        EXPECT_TRUE(pumpUntil([&] { return engine_->book().orders.empty(); }));
        EXPECT_NEAR(sim_->netPosition(), 0, 1e-9);
    }
    // 'F' is a cancel. Each case cancels the one order of the pair that did not fill, so two cases
    // make two.
    EXPECT_EQ(sim_->count("F"), 2);
    EXPECT_TRUE(errors_.empty()) << errors();
}

TEST_F(FixTest, CloseSendsAnOppositeMarketOrderAndCancelsTheStopLossAndTakeProfit) {
    startEngine();
    market(Action::Buy, 0.3);
    const std::int64_t t = waitNewPosition(0);
    ASSERT_NE(t, 0);
    modifyPosition(t, 1.09, 1.11);
    ASSERT_TRUE(pumpUntil([&] { return venueOpenOrders() == 2 && !busyAtVenue(t); }));

    // Close sends a sell market order for the full 0.3 lots (38=30000) and cancels both protective
    // orders. That is the two 'F' counted below.
    closePosition(t);
    ASSERT_TRUE(pumpUntil([&] { return positions() == 0 && engine_->book().orders.empty(); }));
    EXPECT_NE(lastReceived(*sim_, "D").find("|38=30000|40=1|54=2|"), std::string::npos)
        << lastReceived(*sim_, "D");
    EXPECT_EQ(venueOpenOrders(), 0u);
    EXPECT_EQ(sim_->count("F"), 2);
    EXPECT_NEAR(sim_->netPosition(), 0, 1e-9);
    EXPECT_TRUE(errors_.empty()) << errors();
}

TEST_F(FixTest, PendingOrdersRestAsLimitOrStopByTheirSideOfTheMarket) {
    struct Case {
        Action action;
        double price;
        char side, type;
    };
    // The market is 1.10000/1.10002. A buy below it rests as a limit and above it as a stop. A
    // sell does the reverse.
    const Case cases[] = {
        {Action::Buy, 1.09, kBuySide, kLimit},
        {Action::Buy, 1.11, kBuySide, kStop},
        {Action::Sell, 1.11, kSellSide, kLimit},
        {Action::Sell, 1.09, kSellSide, kStop},
    };
    startEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.side) + c.type);
        const std::size_t before = orders();
        pending(c.action, 0.1, c.price);
        ASSERT_NE(waitNewOrder(before), 0) << errors();
        EXPECT_EQ(venueOrders(c.side, c.type).size(), 1u);
        // Exact equality holds because the venue keeps the price it was sent.
        EXPECT_EQ(venueOrders(c.side, c.type)[0].price, c.price);
    }
    EXPECT_EQ(positions(), 0u);
    EXPECT_TRUE(errors_.empty()) << errors();
}

TEST_F(FixTest, APendingOrderThatFillsOpensAPositionWithTheLevelsItWasGiven) {
    startEngine();
    pending(Action::Buy, 0.1, 1.09);
    const std::int64_t o = waitNewOrder(0);
    ASSERT_NE(o, 0);
    // With the price unchanged nothing goes to the venue. The new levels of 108000 and 112000 wait
    // in the engine until the order fills.
    modifyOrder(o, 1.09, 1.08, 1.12); // same price: only the levels, kept by the engine
    EXPECT_EQ(sim_->count("G"), 0);

    // An ask of 1.0900 reaches the buy limit at 1.09.
    sim_->setQuote(1.0899, 1.0900);
    const std::int64_t p = waitNewPosition(0);
    ASSERT_NE(p, 0);
    // The filled order gives way to a position with a ticket of its own.
    EXPECT_NE(p, o);
    ASSERT_TRUE(pumpUntil([&] { return orders() == 0; }));
    EXPECT_EQ(position(p)->stopLoss, 108000);
    EXPECT_EQ(position(p)->takeProfit, 112000);
    EXPECT_TRUE(waitVenueOrder(kSellSide, kStop, 1.08, 10000));
    EXPECT_TRUE(waitVenueOrder(kSellSide, kLimit, 1.12, 10000));
}

TEST_F(FixTest, ModifyOfAPendingOrderReplacesItAndDeleteCancelsIt) {
    startEngine();
    pending(Action::Buy, 0.1, 1.09);
    const std::int64_t o = waitNewOrder(0);
    ASSERT_NE(o, 0);

    // Above the market the buy must become a stop: the replace changes its type too.
    modifyOrder(o, 1.11, 1.10, 1.12);
    // 1.11 is above the market, so the buy limit must turn into a buy stop. The wait ends once the
    // engine has no change outstanding on it.
    ASSERT_TRUE(pumpUntil([&] { return !bookOrder(o, Role::Pending)->change; }));
    EXPECT_NE(lastReceived(*sim_, "G").find("|40=3|"), std::string::npos);
    EXPECT_EQ(venueOrders(kBuySide, kStop).size(), 1u);
    EXPECT_EQ(venueOrders(kBuySide, kStop)[0].price, 1.11);
    EXPECT_EQ(engine_->orderTickets(), std::vector<std::int64_t>{o}); // the ticket stays
    // The new stop loss of 1.10 travels with the replace and is held as 110000.
    EXPECT_EQ(bookOrder(o, Role::Pending)->stopLoss, 110000);

    deleteOrder(o);
    ASSERT_TRUE(pumpUntil([&] { return orders() == 0; }));
    // One cancel is sent for the delete.
    EXPECT_EQ(sim_->count("F"), 1);
    EXPECT_EQ(venueOpenOrders(), 0u);
    EXPECT_TRUE(errors_.empty()) << errors();
}

TEST_F(FixTest, BreakevenMovesTheStopLossToTheOpenPriceOnceTheProfitReachesIt) {
    startEngine();
    // Breakeven of 5 points: the stop loss moves once the bid is 5 points above the open price.
    engine_->setBreakeven(5);
    market(Action::Buy, 0.1); // opens at the ask, 1.10002
    const std::int64_t t = waitNewPosition(0);
    ASSERT_NE(t, 0);
    // The bid of 110006 less the open of 110002 is 4 points, short of the 5 needed.
    sim_->setQuote(1.10006, 1.10008); // 4 points: not yet
    // Waiting for the engine to see the new bid ensures the unmoved stop loss is checked after
    // this quote arrived.
    ASSERT_TRUE(pumpUntil([&] { return engine_->bid() == 110006; }));
    EXPECT_EQ(position(t)->stopLoss, 0);
    // 110007 − 110002 = 5 points, so the sell stop goes to the open price.
    sim_->setQuote(1.10007, 1.10009);
    ASSERT_TRUE(waitVenueOrder(kSellSide, kStop, 1.10002, 10000));
    EXPECT_EQ(position(t)->stopLoss, 110002);
}

TEST_F(FixTest, PauseOnNewBarHoldsNewOrdersUntilTheNextBar) {
    startEngine();
    engine_->setPause(true);
    market(Action::Buy, 0.1);
    EXPECT_TRUE(engine_->book().orders.empty()); // nothing went to the venue
    EXPECT_TRUE(journalHas("held until the next bar"));
    const std::int64_t wake = engine_->nextWakeMs();
    EXPECT_EQ(wake, clock_.now + 40000); // the bar of 60 seconds ends in 40

    // Moving the fake clock to the wake time lets the next advance inside the wait send the held
    // order. Only one NewOrderSingle follows.
    clock_.now = wake;
    EXPECT_NE(waitNewPosition(0), 0);
    EXPECT_EQ(sim_->count("D"), 1);
}

} // namespace
} // namespace vor::fix::test
