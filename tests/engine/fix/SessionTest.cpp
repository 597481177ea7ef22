// The session with the venue going and coming back, and the engine itself stopping and
// starting: the book is kept, reconciled, and nothing is lost or counted twice.
#include "tests/engine/fix/FixFixture.h"

#include <cmath>

namespace vor::fix::test {
namespace {

using engine::Action;

constexpr char kSellSide = '2', kLimit = '2', kStop = '3';

TEST_F(FixTest, ALostSessionIsNotSharedKeepsTheListsAndReconcilesAfterTheLogon) {
    startEngine();
    market(Action::Buy, 0.1);
    const std::int64_t p = waitNewPosition(0);
    pending(Action::Buy, 0.1, 1.09);
    const std::int64_t o = waitNewOrder(0);
    ASSERT_TRUE(p && o);
    const int statusRequests = sim_->count("H");

    sim_->dropConnection();
    ASSERT_TRUE(pumpUntil([&] { return !engine_->shared(); }));
    EXPECT_EQ(engine_->positionTickets(), std::vector<std::int64_t>{p});
    EXPECT_EQ(engine_->orderTickets(), std::vector<std::int64_t>{o});
    EXPECT_TRUE(errorHas("the session with the venue ended"));
    market(Action::Buy, 0.1);
    EXPECT_TRUE(errorHas("rejected: there is no session with the venue"));

    ASSERT_TRUE(pumpUntil([&] { return engine_->shared(); }));
    EXPECT_TRUE(journalHas("the book is reconciled with the venue: 1 positions, 1 orders"));
    EXPECT_GT(sim_->count("H"), statusRequests); // the pending order's status was asked
    EXPECT_EQ(engine_->positionTickets(), std::vector<std::int64_t>{p});
    EXPECT_EQ(engine_->orderTickets(), std::vector<std::int64_t>{o});
    EXPECT_EQ(sim_->count("D"), 2); // the refused Buy never went out
}

// The venue fills an order while the connection is down: its report waits in the gap, comes
// with the resend after the logon, and the status answer of the reconciliation says the same.
TEST_F(FixTest, ADropInTheMiddleOfABuyOpensThePositionOnceAfterTheResend) {
    startEngine();
    sim_->dropOnNext("D");
    market(Action::Buy, 0.1);
    ASSERT_TRUE(pumpUntil([&] { return !engine_->shared(); }));
    EXPECT_EQ(positions(), 0u); // the fill has not come yet
    ASSERT_TRUE(pumpUntil([&] { return engine_->shared() && positions() == 1; }));
    EXPECT_TRUE(journalHas("Sent ResendRequest")); // the gap was mended by a resend

    // A second Buy's round trip: anything still on its way from the first has arrived.
    market(Action::Buy, 0.2);
    ASSERT_NE(waitNewPosition(1), 0);
    EXPECT_EQ(positions(), 2u);
    Qty total = 0;
    for (const Position& p : engine_->book().positions)
        total += p.quantity;
    EXPECT_EQ(total, toQty(30000));
    EXPECT_NEAR(sim_->netPosition(), 30000, 1e-6);
    EXPECT_EQ(sim_->count("D"), 2); // nothing was sent twice
}

TEST_F(FixTest, ADropInTheMiddleOfACloseClosesOnceAndCancelsTheLevels) {
    startEngine();
    market(Action::Buy, 0.1);
    const std::int64_t t = waitNewPosition(0);
    ASSERT_NE(t, 0);
    modifyPosition(t, 1.09, 1.11);
    ASSERT_TRUE(pumpUntil([&] { return venueOpenOrders() == 2 && !busyAtVenue(t); }));

    sim_->dropOnNext("D");
    closePosition(t);
    ASSERT_TRUE(pumpUntil([&] { return !engine_->shared(); }));
    ASSERT_TRUE(pumpUntil(
        [&] { return engine_->shared() && positions() == 0 && engine_->book().orders.empty(); }));
    EXPECT_EQ(venueOpenOrders(), 0u);
    EXPECT_NEAR(sim_->netPosition(), 0, 1e-9);
    EXPECT_TRUE(errors_.size() == 1 && errorHas("the session with the venue ended")) << errors();
}

// The engine stops with positions and an order open; while it is away the market reaches one
// position's stop loss. Started again, it shows its book at once, and after the logon the
// reconciliation finds what happened.
TEST_F(FixTest, ARestartBringsTheBookBackWithItsTicketsAndReconcilesIt) {
    startEngine();
    market(Action::Buy, 0.1);
    const std::int64_t hit = waitNewPosition(0);
    market(Action::Sell, 0.2);
    const std::int64_t kept = waitNewPosition(1);
    pending(Action::Buy, 0.1, 1.08);
    const std::int64_t o = waitNewOrder(0);
    ASSERT_TRUE(hit && kept && o);
    modifyPosition(hit, 1.09, 1.11);
    ASSERT_TRUE(pumpUntil([&] { return venueOpenOrders() == 3 && !busyAtVenue(hit); }));
    stopEngine();

    sim_->setQuote(1.0895, 1.0897); // the stop loss of `hit` fills
    ASSERT_TRUE(sim_->waitUntil([&] { return venueOrders(kSellSide, kStop).empty(); }));

    startEngine({}, false);
    EXPECT_EQ(engine_->positionTickets(), (std::vector<std::int64_t>{hit, kept}));
    EXPECT_EQ(engine_->orderTickets(), std::vector<std::int64_t>{o});
    EXPECT_FALSE(engine_->shared());

    ASSERT_TRUE(pumpUntil([&] { return engine_->shared(); }));
    ASSERT_TRUE(pumpUntil([&] { return engine_->book().orders.size() == 1; })); // no TP left
    EXPECT_EQ(engine_->positionTickets(), std::vector<std::int64_t>{kept});
    EXPECT_EQ(engine_->orderTickets(), std::vector<std::int64_t>{o});
    EXPECT_TRUE(journalHas("position closed by its stop loss"));
    EXPECT_EQ(venueOrders(kSellSide, kLimit).size(), 0u); // its take profit was cancelled

    // New tickets never repeat one of an earlier run.
    market(Action::Buy, 0.1);
    const std::int64_t fresh = waitNewPosition(1);
    EXPECT_GT(fresh, o);
}

TEST_F(FixTest, ABookTheDiskRefusesIsReportedAndWrittenAgainOnceItCan) {
    startEngine();
    const std::string bookPath = venue_->config().bookPath;
    // A folder where the book was: neither a rename nor a write can replace it.
    std::filesystem::remove(bookPath);
    std::filesystem::create_directories(bookPath + "/in-the-way");
    market(Action::Buy, 0.1);
    ASSERT_TRUE(pumpUntil([&] { return errorHas("cannot write the book " + bookPath); }))
        << errors();
    // The book is first written when the order goes out, before the venue fills it.
    EXPECT_TRUE(pumpUntil([&] { return positions() == 1u; })); // trading goes on

    std::filesystem::remove_all(bookPath);
    ASSERT_TRUE(pumpUntil([&] { return journalHas("the book is written again"); }));
    EXPECT_NE(readFile(bookPath).find("\"positions\""), std::string::npos);
    EXPECT_EQ(std::count_if(errors_.begin(), errors_.end(),
                            [](const std::string& e) { return e.find("book") != e.npos; }),
              1);
}

TEST_F(FixTest, ARefusedLogonIsJournalledOnceWithTheVenuesTextAndNothingIsShared) {
    sim_->refuseLogons("account disabled");
    startEngine({}, false);
    ASSERT_TRUE(pumpUntil([&] { return errorHas("account disabled"); }));
    // QuickFIX's acceptor words a refusal so.
    EXPECT_TRUE(errorHas("the venue refused the logon: Rejected Logon Attempt: account disabled"))
        << errors();
    EXPECT_FALSE(engine_->shared());
    // The engine tries again and is refused again: said once. A third logon comes only after
    // the second refusal, whose logout then waits for one more round at most.
    ASSERT_TRUE(pumpUntil([&] { return sim_->count("A") >= 3; }));
    engine_->advance();
    collect();
    EXPECT_EQ(std::count_if(errors_.begin(), errors_.end(),
                            [](const std::string& e) { return e.find("refused") != e.npos; }),
              1);

    sim_->refuseLogons("");
    EXPECT_TRUE(pumpUntil([&] { return engine_->shared(); }));
}

// The engine stopped after sending two orders and before writing its book: the book on disk
// is the one from before them. The venue's answers bring them back.
TEST_F(FixTest, AnOrderTheBookLostIsTakenInAndADifferenceInTheNetPositionIsReported) {
    startEngine();
    const std::string bookPath = venue_->config().bookPath;
    const std::string before = readFile(bookPath);
    market(Action::Buy, 0.1);
    ASSERT_NE(waitNewPosition(0), 0);
    pending(Action::Sell, 0.3, 1.12);
    const std::int64_t lost = waitNewOrder(0);
    ASSERT_NE(lost, 0);
    stopEngine();
    std::ofstream(bookPath) << before;

    startEngine({{"OrderMassStatus", "Y"}, {"RequestForPositions", "Y"}});
    EXPECT_TRUE(journalHas("the last run ended without closing the book"));
    // The resting order is found by the mass status and listed again, with a ticket no ticket
    // of the lost run can have been.
    ASSERT_EQ(orders(), 1u);
    EXPECT_GT(engine_->orderTickets()[0], lost);
    EXPECT_EQ(bookOrder(engine_->orderTickets()[0], Role::Pending)->quantity, toQty(30000));
    EXPECT_TRUE(
        errorHas("missing from the book, rests at the venue: sell limit 0.3 lots at 1.12000"))
        << errors();
    // The filled one is gone from the venue's orders; the net position tells.
    EXPECT_EQ(positions(), 0u);
    EXPECT_TRUE(errorHas("the venue holds a net 0.1 lots of EURUSD, the book's positions add up "
                         "to 0 lots"))
        << errors();
}

TEST_F(FixTest, AStatusRequestTheVenueRefusesCountsAsAnswered) {
    startEngine();
    pending(Action::Buy, 0.1, 1.09);
    ASSERT_NE(waitNewOrder(0), 0);
    sim_->refuseNext("H", Refusal::SessionReject, "status requests are not served");
    sim_->dropConnection();
    ASSERT_TRUE(pumpUntil([&] { return !engine_->shared(); }));
    ASSERT_TRUE(pumpUntil([&] { return engine_->shared(); }));
    EXPECT_TRUE(journalHas("does not tell the status of order"));
    EXPECT_TRUE(journalHas("status requests are not served"));
}

TEST_F(FixTest, AVenueThatDoesNotAnswerTheReconciliationIsGivenItsTimeThenTradingOpens) {
    startEngine();
    pending(Action::Buy, 0.1, 1.09);
    ASSERT_NE(waitNewOrder(0), 0);
    const std::string id = engine_->book().orders.front().clOrdId;
    sim_->refuseNext("H", Refusal::Unanswered, "");
    sim_->dropConnection();
    ASSERT_TRUE(pumpUntil([&] { return !engine_->shared(); }));
    ASSERT_TRUE(
        pumpUntil([&] { return journalHas("reconciling the book with the venue: 1 orders"); }));
    ASSERT_TRUE(sim_->waitUntil([&] { return sim_->count("H") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return engine_->bid() != 0; }));
    EXPECT_FALSE(engine_->shared());
    EXPECT_EQ(engine_->nextWakeMs(), clock_.now + 10000); // ReconcileSeconds' default

    clock_.now = engine_->nextWakeMs();
    ASSERT_TRUE(pumpUntil([&] { return engine_->shared(); }));
    EXPECT_TRUE(errorHas("the venue did not answer within 10 seconds (orders " + id + ")"))
        << errors();
}

} // namespace
} // namespace vor::fix::test
