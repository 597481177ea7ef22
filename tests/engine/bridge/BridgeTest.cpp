// The bridge against a scripted engine process: the mirror, the calls and their replay, lost
// and refused connections, dropped messages and an engine that stops reading. Observed
// through the mirror, the journal and what the engine received.
#include "engine/bridge/Bridge.h"
#include "tests/engine/bridge/FakeEngine.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

namespace vor::bridge {
namespace {

using namespace protocol;

using test::CountOf;
using test::FakeEngine;
using test::WaitFor;
using Log = std::vector<std::string>;

const std::string kHello = R"({"type":"hello","protocol":1,"role":"engine","name":"fake"})";
const std::string kState =
    R"({"type":"state","shared":true,"digits":3,"max_positions":7,"max_orders":9,)"
    R"("positions":[12,15],"orders":[14]})";
const State kStateSent{true, 3, 7, 9, {12, 15}, {14}};

// The panel's questions about the lists, answered as the library answers them.
std::int32_t TotalPositions(Mirror& m) {
    return m.withShown([](engine::ShownLists& l) { return l.positions.count(); });
}
std::int32_t TotalOrders(Mirror& m) {
    return m.withShown([](engine::ShownLists& l) { return l.orders.count(); });
}
std::int64_t PositionTicket(Mirror& m, std::int32_t index) {
    return m.withShown([=](engine::ShownLists& l) { return l.positions.ticket(index); });
}
std::int64_t OrderTicket(Mirror& m, std::int32_t index) {
    return m.withShown([=](engine::ShownLists& l) { return l.orders.ticket(index); });
}

class BridgeTest : public ::testing::Test {
  protected:
    std::string SocketFile() const { return dir.path + "/engine.sock"; }
    std::string JournalPath() const { return dir.path + "/journal.log"; }
    std::string Journal() const { return test::ReadText(JournalPath()); }

    void StartEngine(const std::vector<std::string>& greeting = {}, bool unprivileged = false) {
        engine = std::make_unique<FakeEngine>(SocketFile(), dir.path + "/engine.log", greeting,
                                              unprivileged);
    }
    void StartBridge(std::chrono::milliseconds firstTry = std::chrono::milliseconds(0)) {
        bridge = std::make_unique<Bridge>(Bridge::Options{
            SocketPath{SocketFile(), ""}, engine::JournalPlace::named(JournalPath()), firstTry});
    }
    // Ends when the first try does: a wait that ran to its limit means the try never told.
    void StartBridgeWaitingForTheFirstTry() {
        const auto limit = std::chrono::seconds(30);
        const auto start = std::chrono::steady_clock::now();
        StartBridge(limit);
        EXPECT_LT(std::chrono::steady_clock::now() - start, limit) << Journal();
    }
    // The engine greets with kHello and kState from its start, as a bridge already running may
    // connect at once; the bridge (started here unless it was) is connected once it is shared.
    void Connect() {
        StartEngine({kHello, kState});
        if (!bridge) StartBridge();
        ASSERT_TRUE(WaitFor([&] { return bridge->mirror().shared(); })) << Journal();
    }
    bool JournalHas(const std::string& text) const {
        return WaitFor([&] { return Journal().find(text) != std::string::npos; });
    }
    // Calls that reached the engine on a connection once the last one expected is there.
    Log CallsOnceThere(int connection, std::size_t count) {
        WaitFor([&] { return engine->Calls(connection).size() >= count; });
        return engine->Calls(connection);
    }

    test::TempFolder dir;
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<Bridge> bridge; // last: stopped before the engine and the folder go
};

TEST_F(BridgeTest, TheMirrorAnswersFromTheLastState) {
    StartEngine();
    engine->Greet(kHello);
    StartBridge();
    ASSERT_TRUE(JournalHas("connected to the engine \"fake\" at " + SocketFile()));
    // Before the first state every answer is 0.
    Mirror& m = bridge->mirror();
    EXPECT_FALSE(m.shared());
    EXPECT_EQ(m.state(), State{});
    EXPECT_EQ(PositionTicket(m, 1), 0);

    engine->Send(kState);
    ASSERT_TRUE(WaitFor([&] { return m.shared(); }));
    EXPECT_EQ(m.digits(), 3);
    EXPECT_EQ(m.maxPositions(), 7);
    EXPECT_EQ(m.maxOrders(), 9);
    EXPECT_EQ(TotalPositions(m), 2);
    EXPECT_EQ(TotalOrders(m), 1);
    for (auto [index, ticket] : {std::pair{-1, 0}, {0, 0}, {1, 12}, {2, 15}, {3, 0}})
        EXPECT_EQ(PositionTicket(m, index), ticket) << index;
    EXPECT_EQ(OrderTicket(m, 1), 14);
    EXPECT_EQ(OrderTicket(m, 2), 0);

    // A state replaces the whole copy; one that is not shared makes _Shared false.
    engine->Send(R"({"type":"state","shared":false,"digits":8,"max_positions":100,)"
                 R"("max_orders":0,"positions":[9223372036854775807],"orders":[]})");
    ASSERT_TRUE(WaitFor([&] { return m.digits() == 8; }));
    EXPECT_EQ(m.state(), (State{false, 8, 100, 0, {INT64_MAX}, {}}));
    EXPECT_FALSE(m.shared());
}

// The library's first call waits for the first try, so the panel's first questions find an
// engine that was already running; the limit here is generous, as the machine may be slow.
TEST_F(BridgeTest, AnEngineAlreadyRunningIsFollowedFromTheFirstQuestion) {
    StartEngine();
    engine->Greet(kHello);
    engine->Greet(kState);
    StartBridgeWaitingForTheFirstTry();
    EXPECT_TRUE(bridge->mirror().shared()) << Journal();
    EXPECT_EQ(bridge->mirror().state(), kStateSent);
}

TEST_F(BridgeTest, WithNoEngineTheFirstTryEndsAtOnce) {
    StartBridgeWaitingForTheFirstTry();
    EXPECT_FALSE(bridge->mirror().shared());
    EXPECT_TRUE(JournalHas("no engine at " + SocketFile()));
}

TEST_F(BridgeTest, CallsFollowTheReplayInThePanelsOrder) {
    StartBridge();
    // No engine yet: the calls are dropped, the lasting values remembered.
    bridge->call(Fn::SetBreakeven, std::int64_t(15));
    bridge->call(Fn::SetSelectedPosition, std::int64_t(12));
    bridge->call(Fn::SetPause, true);
    bridge->call(Fn::ResetAction, {});
    bridge->call(Fn::SetLotSize, std::optional<double>(0.1));
    ASSERT_TRUE(JournalHas("no engine at " + SocketFile()));

    Connect();
    bridge->call(Fn::ResetAction, {});
    bridge->call(Fn::SetLotSize, std::optional<double>(0.25));
    bridge->call(Fn::SetOrderPrice, std::optional<double>());
    bridge->call(Fn::SetOrder, true);
    bridge->call(Fn::SetSell, true);
    EXPECT_EQ(CallsOnceThere(1, 9),
              (Log{"_SetBreakeven(15)", "_SetSelectedPosition(12)", "_SetSelectedOrder(0)",
                   "_SetPause(1)", "_ResetAction", "_SetLotSize(0.25)", "_SetOrderPrice(null)",
                   "_SetOrder(1)", "_SetSell(1)"}));
    EXPECT_EQ(nlohmann::json::parse(engine->Received(1).front()),
              nlohmann::json::parse(R"({"type":"hello","protocol":1,"role":"panel"})"));
    // Failed attempts are journalled once, not every 200 ms.
    EXPECT_EQ(CountOf(Journal(), "no engine at"), 1u) << Journal();
}

TEST_F(BridgeTest, ALostConnectionKeepsTheListsAndANewOneIsToldAgain) {
    Connect();
    bridge->call(Fn::SetBreakeven, std::int64_t(30));
    bridge->call(Fn::SetSelectedOrder, std::int64_t(14));
    CallsOnceThere(1, 5);

    engine->Command("unlisten");
    engine->Command("close");
    ASSERT_TRUE(WaitFor([&] { return !bridge->mirror().shared(); }));
    EXPECT_TRUE(JournalHas("lost the connection to the engine: the engine closed it"));
    // The panel sees no position close while the engine is away.
    EXPECT_EQ(TotalPositions(bridge->mirror()), 2);
    EXPECT_EQ(PositionTicket(bridge->mirror(), 2), 15);
    EXPECT_EQ(OrderTicket(bridge->mirror(), 1), 14);
    // Dropped, but remembered for the next engine.
    bridge->call(Fn::SetSelectedPosition, std::int64_t(15));
    bridge->call(Fn::SetBuy, true);

    engine->Command("ungreet");
    engine->Greet(kHello);
    engine->Greet(R"({"type":"state","shared":true,"digits":5,"max_positions":20,)"
                  R"("max_orders":20,"positions":[15,16],"orders":[]})");
    engine->Command("listen");
    ASSERT_TRUE(WaitFor([&] { return bridge->mirror().digits() == 5; }));
    EXPECT_EQ(bridge->mirror().state(), (State{true, 5, 20, 20, {15, 16}, {}}));
    EXPECT_TRUE(bridge->mirror().shared());
    EXPECT_EQ(CallsOnceThere(2, 3),
              (Log{"_SetBreakeven(30)", "_SetSelectedPosition(15)", "_SetSelectedOrder(14)"}));
    EXPECT_EQ(CountOf(Journal(), "connected to the engine \"fake\""), 2u);
}

TEST_F(BridgeTest, AHelloOfAnotherVersionIsRefusedAndJournalledOnce) {
    StartEngine();
    engine->Greet(R"({"type":"hello","protocol":2,"role":"engine","name":"future"})");
    engine->Greet(kState);
    StartBridge();
    ASSERT_TRUE(WaitFor([&] { return engine->Connections() >= 3; })) << "the bridge retries";
    EXPECT_TRUE(JournalHas("it speaks protocol 2, not 1"));
    EXPECT_EQ(CountOf(Journal(), "refused the engine"), 1u) << Journal();
    EXPECT_FALSE(bridge->mirror().shared());
    EXPECT_EQ(bridge->mirror().state(), State{});
}

// An engine that serves another panel answers with an error before any hello, and closes.
TEST_F(BridgeTest, AnEngineThatRefusesThisPanelIsJournalledWithItsReasonOnce) {
    StartEngine();
    engine->Greet(R"({"type":"error","text":"another panel is connected"})");
    StartBridge();
    ASSERT_TRUE(WaitFor([&] { return engine->Connections() >= 3; })) << "the bridge retries";
    EXPECT_TRUE(JournalHas("the engine refuses this panel: another panel is connected"));
    EXPECT_EQ(CountOf(Journal(), "refuses this panel"), 1u) << Journal();
    EXPECT_EQ(CountOf(Journal(), "no hello"), 0u) << Journal();
    EXPECT_FALSE(bridge->mirror().shared());
}

TEST_F(BridgeTest, AnEngineOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the engine as another user (nobody)";
    std::filesystem::permissions(dir.path, std::filesystem::perms::all);
    StartEngine({}, /*unprivileged=*/true);
    engine->Greet(kHello);
    engine->Greet(kState);
    StartBridge();
    ASSERT_TRUE(JournalHas("refused the engine at " + SocketFile() + ": the peer runs as user"));
    ASSERT_TRUE(WaitFor([&] { return engine->Connections() >= 2; }));
    // Closed before the panel's hello: the other user hears nothing and feeds nothing.
    EXPECT_TRUE(engine->Received(1).empty());
    EXPECT_FALSE(bridge->mirror().shared());
    EXPECT_EQ(bridge->mirror().state(), State{});
    EXPECT_EQ(CountOf(Journal(), "refused the engine"), 1u) << Journal();
}

struct BadMessage {
    const char* name;
    std::string line; // "long" sends a line over the bound instead
    const char* journalled;
};

// clang-format off
const BadMessage kBadMessages[] = {
    {"NotJson", R"({"type":"state",)", "dropped a message from the engine (not JSON)"},
    {"NotAnObject", "[1,2]", "(not a JSON object)"},
    {"NoType", R"({"shared":true})", R"((no "type"))"},
    {"TypeNotAString", R"({"type":5})", R"(("type" is not a string))"},
    {"FieldMissing",
     R"({"type":"state","shared":true,"digits":3,"max_positions":7,"max_orders":9,"positions":[]})",
     R"((no "orders"))"},
    {"FieldMistyped",
     R"({"type":"state","shared":"yes","digits":3,"max_positions":7,"max_orders":9,"positions":[],"orders":[]})",
     R"(("shared" is not true or false))"},
    {"DigitsOutOfRange",
     R"({"type":"state","shared":true,"digits":9,"max_positions":7,"max_orders":9,"positions":[],"orders":[]})",
     R"(("digits" out of range 0 to 8))"},
    {"TicketZero",
     R"({"type":"state","shared":true,"digits":3,"max_positions":7,"max_orders":9,"positions":[0],"orders":[]})",
     "(\"a ticket\" out of range"},
    {"TicketTwice",
     R"({"type":"state","shared":true,"digits":3,"max_positions":7,"max_orders":9,"positions":[4,4],"orders":[]})",
     R"(("positions" holds ticket 4 twice))"},
    {"ErrorWithoutText", R"({"type":"error"})", R"((no "text"))"},
    {"TooLong", "long", "dropped a line from the engine longer than 65536 bytes"},
    {"UnknownType", R"({"type":"news","text":"hi"})", R"(ignored a message of unknown type "news")"},
    {"EngineError", R"({"type":"error","text":"another panel is connected"})",
     "the engine says: another panel is connected"},
    {"SecondHello", R"({"type":"hello","protocol":1,"role":"engine"})", "ignored a second hello"},
};
// clang-format on

// Each on a bridge of its own: the journal takes ten such lines a second.
class BadMessageTest : public BridgeTest, public ::testing::WithParamInterface<BadMessage> {};

TEST_P(BadMessageTest, IsDroppedAndJournalled) {
    const BadMessage& bad = GetParam();
    Connect();
    if (bad.line == "long") {
        engine->Command("long 65537");
    } else {
        engine->Send(bad.line);
    }
    EXPECT_TRUE(JournalHas(bad.journalled)) << Journal();
    EXPECT_EQ(bridge->mirror().state(), kStateSent);
    EXPECT_TRUE(bridge->mirror().shared());
    // The reader is in step again: the next state counts.
    engine->Send(R"({"type":"state","shared":true,"digits":2,"max_positions":7,"max_orders":9,)"
                 R"("positions":[12],"orders":[]})");
    EXPECT_TRUE(WaitFor([&] { return bridge->mirror().digits() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Bridge, BadMessageTest, ::testing::ValuesIn(kBadMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine reads nothing while the panel keeps calling: past 1 MiB of waiting calls the
// connection goes, and the bridge connects again.
TEST_F(BridgeTest, AnEngineThatStopsReadingIsDisconnectedAtTheBound) {
    Connect();
    engine->Command("deaf");
    const std::size_t lineBytes = encode(Call{100, Fn::SetLotSize, 0.5}).size();
    std::size_t calls = 0;
    auto dropped = [&] {
        return Journal().find("the engine stopped reading") != std::string::npos;
    };
    while (!dropped() && calls < 100 * Bridge::kMaxWaitingBytes / lineBytes) {
        for (int i = 0; i < 1000; ++i)
            bridge->call(Fn::SetLotSize, std::optional<double>(0.5));
        calls += 1000;
    }
    ASSERT_TRUE(JournalHas("the engine stopped reading: more than 1048576 bytes of calls"));
    EXPECT_GT(calls * lineBytes, Bridge::kMaxWaitingBytes) << "the socket's own buffer too";
    ASSERT_TRUE(WaitFor([&] { return engine->Connections() == 2 && bridge->mirror().shared(); }));
    // Calls of the loop above that came after the new connection may go before it.
    bridge->call(Fn::ResetAction, {});
    EXPECT_TRUE(WaitFor([&] {
        const Log calls = engine->Calls(2);
        return calls.size() >= 4 && calls.back() == "_ResetAction";
    }));
}

// Keeps the bridge's thread off the processor while this thread runs: the bridge's thread,
// started while this one is held to its processor, stays on it too, and there this one runs
// first under the real-time policy. So nothing the bridge's thread does comes between a call of
// this thread's and its next question. Without the permission to (not root), the test runs as
// the scheduler lets it.
class OnThisProcessor {
  public:
    OnThisProcessor() {
        CPU_ZERO(&old_);
        cpu_set_t here;
        CPU_ZERO(&here);
        const int cpu = ::sched_getcpu();
        if (cpu < 0 || ::sched_getaffinity(0, sizeof old_, &old_) != 0) return;
        CPU_SET(cpu, &here);
        held_ = ::sched_setaffinity(0, sizeof here, &here) == 0;
    }
    ~OnThisProcessor() {
        if (held_) ::sched_setaffinity(0, sizeof old_, &old_);
    }
    OnThisProcessor(const OnThisProcessor&) = delete;
    OnThisProcessor& operator=(const OnThisProcessor&) = delete;

  private:
    cpu_set_t old_;
    bool held_ = false;
};

class RunsFirst {
  public:
    RunsFirst() {
        const sched_param first{1};
        realTime_ = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &first) == 0;
    }
    ~RunsFirst() {
        const sched_param normal{0};
        if (realTime_) ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
    }
    RunsFirst(const RunsFirst&) = delete;
    RunsFirst& operator=(const RunsFirst&) = delete;

  private:
    bool realTime_ = false;
};

// The panel trades only while _Shared says true, so the call that finds more than the bound
// waiting must make it false before it returns: a later Buy would otherwise go nowhere with no
// word to the trader. The calls are made while _Shared says true, as the panel's buttons make
// them; the engine's socket says how much it took, and so which call crossed the bound.
TEST_F(BridgeTest, TheCallThatFindsTheEngineNotReadingMakesItNotSharedAtOnce) {
    const OnThisProcessor here; // with the bridge's thread, started here
    Connect();
    const std::size_t replayed = CallsOnceThere(1, 3).size(); // all read: then only the panel's
    engine->Command("deaf");
    std::vector<std::size_t> lineBytes; // of each call made, as the bridge encodes it
    {
        const RunsFirst first;
        while (bridge->mirror().shared() &&
               lineBytes.size() < 100 * Bridge::kMaxWaitingBytes / 40) {
            lineBytes.push_back(
                encode(Call{replayed + lineBytes.size() + 1, Fn::SetLotSize, 0.5}).size());
            bridge->call(Fn::SetLotSize, std::optional<double>(0.5));
        }
    }
    // The engine's end, once the bridge has connected again, holds what its socket took.
    ASSERT_TRUE(JournalHas("the engine stopped reading: more than 1048576 bytes of calls"));
    ASSERT_TRUE(WaitFor([&] { return engine->Log().find("kept 1 ") != std::string::npos; }));
    const std::string log = engine->Log();
    const std::size_t taken = std::stoul(log.substr(log.find("kept 1 ") + 7));
    std::size_t made = 0, crossing = 0;
    while (crossing < lineBytes.size() && made <= taken + Bridge::kMaxWaitingBytes)
        made += lineBytes[crossing++];
    EXPECT_GT(made, taken + Bridge::kMaxWaitingBytes);
    EXPECT_EQ(lineBytes.size(), crossing) << "calls made while _Shared said true on a connection "
                                             "that sent nothing more";
}

TEST(BridgeMirror, ANewEngineIsNotSharedBeforeItsOwnState) {
    Link link;
    Mirror mirror(link);
    link.open();
    mirror.replace(kStateSent);
    link.greet();
    EXPECT_TRUE(mirror.shared());
    link.close();
    EXPECT_FALSE(mirror.shared());
    EXPECT_EQ(TotalPositions(mirror), 2);
    link.open(); // the next engine's hello
    link.greet();
    EXPECT_FALSE(mirror.shared());
    mirror.replace(kStateSent);
    EXPECT_TRUE(mirror.shared());
}

// Lines about the engine's messages: ten a second, then a count of the rest.
TEST(BridgeNotes, ThePeersLinesAreLimitedToTenASecond) {
    Notes notes;
    for (int i = 0; i < 25; ++i)
        notes.notePeer("dropped " + std::to_string(i), 5000);
    notes.note("connected"); // the bridge's own lines are never limited
    auto first = notes.take(5000);
    ASSERT_EQ(first.size(), 11u);
    EXPECT_EQ(first[9].text, "dropped 9");
    EXPECT_EQ(first[10].text, "connected");
    EXPECT_TRUE(notes.take(5999).empty());
    notes.notePeer("dropped again", 6000);
    auto second = notes.take(6000);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].text, "15 more lines about the engine's messages left out of the journal");
    EXPECT_EQ(second[1].text, "dropped again");
}

// The message handling without a socket, as a fuzzer drives it: a first line that is no hello
// closes; the hello is reported before the lines after it, and states replace the mirror,
// split across reads as they come.
TEST(BridgeSession, FeedsBytesWithoutASocket) {
    Link link;
    Mirror mirror(link);
    Notes notes;
    link.open();
    Session refused(mirror, notes, link, [&](const Session&) { link.greet(); });
    EXPECT_FALSE(refused.feed(kState + "\n", 0));
    EXPECT_EQ(refused.closeReason().rfind("its first message is no hello", 0), 0u);

    State atHello{true, 1, 1, 1, {}, {}};
    mirror.replace(atHello);
    std::optional<State> seenAtHello;
    link.open(); // the next connection
    Session session(mirror, notes, link, [&](const Session& s) {
        EXPECT_EQ(s.engineName(), "fake");
        link.greet();
        seenAtHello = mirror.state();
    });
    const std::string bytes = kHello + "\n" + kState + "\n";
    EXPECT_TRUE(session.feed(bytes.substr(0, 70), 0));
    EXPECT_EQ(seenAtHello, atHello);
    EXPECT_EQ(mirror.state(), atHello);
    EXPECT_TRUE(session.feed(bytes.substr(70), 0));
    EXPECT_EQ(mirror.state(), kStateSent);
}

} // namespace
} // namespace vor::bridge
