// Each way a venue refuses: the engine's error and journal line carry the venue's text, and the
// book holds what the venue holds, never half a command.
#include "tests/engine/fix/FixFixture.h"

namespace vor::fix::test {
namespace {

using engine::Action;

// RejectCase's functions take a RejectTest&, and RejectTest needs RejectCase complete as its
// parameter, so the name is declared first.
class RejectTest;

struct RejectCase {
    const char* name;
    const char* msgType; // what the venue refuses
    // The kind of refusal the simulator answers with.
    Refusal how;
    // What the command acts on, built before the venue is told to refuse: its ticket.
    std::function<std::int64_t(RejectTest&)> setup;
    // Runs the refused command on the ticket that setup returned.
    std::function<void(RejectTest&, std::int64_t)> command;
    const char* error; // the error's words before the venue's text
    // What the book must show afterwards.
    std::function<void(RejectTest&, std::int64_t)> check;
};

// The using-declarations make FixTest's protected members public, so the free lambdas in kCases
// can call them.
class RejectTest : public FixTest, public ::testing::WithParamInterface<RejectCase> {
  public:
    // FixTest's helpers for the cases' functions.
    using FixTest::bookOrder;
    using FixTest::busyAtVenue;
    using FixTest::closePosition;
    using FixTest::deleteOrder;
    using FixTest::engine_;
    using FixTest::market;
    using FixTest::modifyOrder;
    using FixTest::modifyPosition;
    using FixTest::orders;
    using FixTest::pending;
    using FixTest::position;
    using FixTest::positions;
    using FixTest::pumpUntil;
    using FixTest::sim_;
    using FixTest::waitNewOrder;
    using FixTest::waitNewPosition;

    std::int64_t openPosition() {
        market(Action::Buy, 0.1);
        // Passing 0 assumes no positions yet; the result is 0 on a timeout.
        return waitNewPosition(0);
    }
    std::int64_t openOrder() {
        pending(Action::Buy, 0.1, 1.09);
        return waitNewOrder(0);
    }
    std::int64_t protectedPosition() {
        const std::int64_t t = openPosition();
        modifyPosition(t, 1.09, 1.11);
        // The stop loss must be in the book and nothing may wait for the venue, so a later refused
        // move meets a settled pair.
        pumpUntil([&] { return bookOrder(t, Role::StopLoss) && !busyAtVenue(t); });
        return t;
    }
};

// For commands that act on nothing held yet; they ignore the ticket.
std::int64_t nothing(RejectTest&) {
    return 0;
}

// Each row's error is matched as its text, then ": " and the venue's text. One row is refused as a
// plain rejection, one as a session reject and one as a business reject.
const RejectCase kCases[] = {
    {"BuyAsARejectedExecution", "D", Refusal::Rejected, nothing,
     [](RejectTest& t, std::int64_t) { t.market(Action::Buy, 0.1); },
     "the venue rejected buy 0.1 lots at market",
     [](RejectTest& t, std::int64_t) {
         EXPECT_EQ(t.positions(), 0u);
         EXPECT_TRUE(t.engine_->book().orders.empty());
     }},
    {"BuyAsASessionReject", "D", Refusal::SessionReject, nothing,
     [](RejectTest& t, std::int64_t) { t.market(Action::Buy, 0.1); },
     "the venue rejected buy 0.1 lots at market",
     [](RejectTest& t, std::int64_t) { EXPECT_TRUE(t.engine_->book().orders.empty()); }},
    {"PendingOrderAsABusinessReject", "D", Refusal::BusinessReject, nothing,
     [](RejectTest& t, std::int64_t) { t.pending(Action::Sell, 0.1, 1.11); },
     "the venue rejected sell limit 0.1 lots at 1.11000",
     [](RejectTest& t, std::int64_t) {
         EXPECT_EQ(t.orders(), 0u);
         EXPECT_TRUE(t.engine_->book().orders.empty());
     }},
    {"ModifyOfAPendingOrder", "G", Refusal::CancelRejected, &RejectTest::openOrder,
     [](RejectTest& t, std::int64_t o) { t.modifyOrder(o, 1.08, 1.07, 1.2); },
     "the venue refused to change the order",
     [](RejectTest& t, std::int64_t o) {
         const VenueOrder* order = t.bookOrder(o, Role::Pending);
         ASSERT_TRUE(order);
         EXPECT_EQ(order->price, 109000);
         // The replace was refused, so neither its price 1.08 nor its levels took effect.
         EXPECT_EQ(order->stopLoss, 0); // the levels came with the refused replace
         EXPECT_FALSE(order->change);
     }},
    {"DeleteOfAPendingOrder", "F", Refusal::CancelRejected, &RejectTest::openOrder,
     [](RejectTest& t, std::int64_t o) { t.deleteOrder(o); },
     "the venue refused to cancel the order",
     [](RejectTest& t, std::int64_t o) {
         EXPECT_EQ(t.engine_->orderTickets(), std::vector<std::int64_t>{o});
     }},
    {"StopLossOfAPosition", "D", Refusal::Rejected, &RejectTest::openPosition,
     [](RejectTest& t, std::int64_t p) { t.modifyPosition(p, 1.09, 1.11); },
     "the venue rejected the stop loss at 1.09000",
     [](RejectTest& t, std::int64_t p) {
         ASSERT_TRUE(t.pumpUntil([&] { return !t.busyAtVenue(p); }));
         // The stop loss order is the refused NewOrderSingle; the take profit went through and
         // stays at 111000.
         EXPECT_EQ(t.position(p)->stopLoss, 0);
         EXPECT_EQ(t.position(p)->takeProfit, 111000);
         EXPECT_FALSE(t.bookOrder(p, Role::StopLoss));
     }},
    {"MoveOfAStopLossAsASessionReject", "G", Refusal::SessionReject, &RejectTest::protectedPosition,
     [](RejectTest& t, std::int64_t p) { t.modifyPosition(p, 1.095, 1.11); },
     "the venue refused to change the stop loss at 1.09000",
     [](RejectTest& t, std::int64_t p) {
         EXPECT_EQ(t.position(p)->stopLoss, 109000); // what the venue still holds
     }},
    {"Close", "D", Refusal::Rejected, &RejectTest::openPosition,
     [](RejectTest& t, std::int64_t p) { t.closePosition(p); }, "the venue rejected the close",
     [](RejectTest& t, std::int64_t p) {
         EXPECT_EQ(t.engine_->positionTickets(), std::vector<std::int64_t>{p});
         // No exit order is left after the refused close.
         EXPECT_FALSE(t.bookOrder(p, Role::Exit));
     }},
};

TEST_P(RejectTest, TheVenuesTextReachesThePanelAndTheBookKeepsWhatTheVenueHolds) {
    const RejectCase& c = GetParam();
    startEngine();
    // Setup runs before refuseNext, so only the command's own message is refused; the empty errors
    // show setup went cleanly.
    const std::int64_t ticket = c.setup(*this);
    ASSERT_TRUE(errors_.empty()) << errors();
    sim_->refuseNext(c.msgType, c.how, "refused for the test");
    c.command(*this, ticket);
    // The wait is only for the venue's text to arrive; the checks below then require the case's
    // own words before it, in both the errors and the journal.
    ASSERT_TRUE(pumpUntil([&] { return errorHas("refused for the test"); })) << errors();
    EXPECT_TRUE(errorHas(std::string(c.error) + ": refused for the test")) << errors();
    EXPECT_TRUE(journalHas(std::string(c.error) + ": refused for the test"));
    c.check(*this, ticket);
}

// Each case's name becomes its test's name, so the names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(EachRefusal, RejectTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vor::fix::test
