// The view's text from an engine on a fake clock: what the terminal shows and a script reads.
#include "engine/processes/paper/View.h"
#include "tests/engine/paper/FakeMarket.h"

#include <gtest/gtest.h>

namespace vor::paper {
namespace {

using engine::Action;

class View : public testing::Test {
  protected:
    // The clock is in the fixture, so every run() moves the same time the engine reads. barSeconds
    // is set before the engine is built, so a new bar opens each second.
    View() {
        settings.barSeconds = 1;
        auto f = std::make_unique<sim::ScriptFeed>();
        // Keep a raw pointer before the move. The fixture can then set quotes on the feed the
        // engine owns, since f is empty after the move.
        feed = f.get();
        engine = std::make_unique<sim::SimEngine>(settings, clock, std::move(f));
    }
    // Steps the fake clock in 50 ms ticks and lets the engine advance after each tick. A length
    // that is not a multiple of 50 rounds up: run(120) makes three ticks, 150 ms. Zero or a
    // negative length does nothing.
    void run(std::int64_t ms) {
        for (; ms > 0; ms -= 50) {
            clock.now += 50;
            engine->advance();
        }
    }
    // A zero price means a market action. Any other price turns the action into a pending order at
    // that price. Running for latencyMs afterwards lets the command take effect before the next
    // send starts with resetAction.
    void send(Action a, double lot, double price = 0) {
        engine->resetAction();
        engine->setLotSize(lot);
        if (price != 0) {
            engine->setOrderPrice(price);
            engine->setOrder(true);
        }
        engine->setAction(a, true);
        run(settings.latencyMs);
    }
    // Drains the engine's journal into tail and drops the oldest entries past kViewJournalLines,
    // so the view shows the same bounded tail that accumulates across renders.
    std::string render(const server::PanelLink& link) {
        for (auto& e : engine->takeJournal())
            tail.push_back(std::move(e));
        while (tail.size() > kViewJournalLines)
            tail.pop_front();
        return renderView(*engine, link, tail);
    }

    sim::Settings settings;
    engine::FakeClock clock;
    sim::ScriptFeed* feed = nullptr;
    std::unique_ptr<sim::SimEngine> engine;
    // Outlives each render, so the journal lines taken by earlier renders stay visible until newer
    // ones push them out.
    std::deque<engine::JournalEntry> tail;
};

TEST_F(View, ShowsTheMarketTheTradesTheirProfitAndTheJournalsTail) {
    // Tickets as the fake clock's time makes them: tenths of a second since 2025.
    send(Action::Buy, 0.1);       // 643154001 at 1.10002
    send(Action::Sell, 2);        // 643154003 at 1.10000
    send(Action::Buy, 0.5, 1.09); // 643154004, a buy limit
    // The selected sell position is the one the modify applies to. It is also the row marked with
    // an asterisk in the view.
    engine->selectPosition(643154003);
    engine->resetAction();
    engine->setStopLoss(1.1005);
    engine->setAction(Action::Modify, true);
    // With this bid the ask shows as 1.10009. The buy at 1.10002 is then +5 points, and the sell
    // at 1.10000 is -9 points, closed at the ask.
    feed->bid = 110007;
    run(550); // bar 1 starts at the tenth tick, 1000 ms in
    // These are set after the bar opens, so their journal lines sort after the bar's own entries
    // at the same time.
    engine->setBreakeven(12);
    engine->note(0, "a line\nwith a newline");

    // The totals trace as 0.1 lots × +5 = +0.5 and 2 lots × -9 = -18, which sum to -17.5
    // lot-points. The note's newline shows as a space, so each journal entry stays one line.
    EXPECT_EQ(render({true, 4242, "/run/user/0/vorandel-engine.sock"}),
              "vorandel-paper\n"
              "panel: connected, pid 4242, on /run/user/0/vorandel-engine.sock\n"
              "market: bid 1.10007, ask 1.10009, bar 1\n"
              "settings: pause on new bar off, breakeven 12 points, shared yes\n"
              "floating profit: -17.5 lot-points in total\n"
              "positions: 2 of at most 20\n"
              "  ticket     side      lots         open    stop loss  take profit   points  "
              "lot-points\n"
              "  643154001  buy        0.1      1.10002         none         none       +5       "
              " +0.5\n"
              "* 643154003  sell         2      1.10000      1.10050         none       -9       "
              "  -18\n"
              "orders: 1 of at most 20\n"
              "  ticket     type           lots        price    stop loss  take profit\n"
              "  643154004  buy limit       0.5      1.09000         none         none\n"
              "journal:\n"
              "  09:23:20.450Z ticket 643154003: command 4 received: modify position stop loss "
              "1.1005\n"
              "  09:23:20.600Z ticket 643154003: position modified by command 4: stop loss "
              "1.10050, take profit none\n"
              "  09:23:21.000Z ticket -: bar 1 opened: bid 1.10007, ask 1.10009\n"
              "  09:23:21.000Z ticket 643154001: floating profit at bar 1: +5 points, +0.5 "
              "lot-points (buy 0.1 lots at 1.10002)\n"
              "  09:23:21.000Z ticket 643154003: floating profit at bar 1: -9 points, -18 "
              "lot-points (sell 2 lots at 1.10000)\n"
              "  09:23:21.000Z ticket -: floating profit at bar 1: -17.5 lot-points in "
              "total\n"
              "  09:23:21.000Z ticket -: breakeven: 12 points\n"
              "  09:23:21.000Z ticket -: a line with a newline\n");
}

// Without a panel the line shows no pid, only the socket path it waits on. With pause set, bar 1's
// arrival at 1000 ms halts the market.
TEST_F(View, SaysWhenNoPanelIsConnectedAndWhenTheMarketIsHalted) {
    engine->setPause(true);
    run(1000);
    std::string text = render({false, 0, "/tmp/e.sock"});
    EXPECT_NE(text.find("\npanel: waiting, on /tmp/e.sock\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmarket: bid 1.10000, ask 1.10002, bar 1, halted by the pause on new "
                        "bar\nsettings: pause on new bar on, breakeven off, shared yes\n"
                        "floating profit: 0 lot-points in total\n"
                        "positions: 0 of at most 20\norders: 0 of at most 20\njournal:\n"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace vor::paper
