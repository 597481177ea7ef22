// vorandel-paper's server in process, on a socket in a temporary folder and the engine's fake
// clock: test clients speak the protocol to it, and each turn of its loop runs at once.
#include "engine/processes/paper/PaperServer.h"
#include "tests/engine/paper/FakeMarket.h"
#include "tests/engine/server/PanelClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vor::paper {
namespace {

using engine::Action;
using test::call;
using test::Client;
using test::connectTo;
using test::hello;
namespace proto = vor::protocol;

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string errorText(const proto::Message& m) {
    const auto* error = std::get_if<proto::Error>(&m);
    return error ? error->text : "(not an error)";
}

class Server : public testing::Test {
  protected:
    void SetUp() override {
        makeFolder();
        start();
    }
    // A folder of the test's own, for the socket.
    void makeFolder() {
        char tmpl[] = "/tmp/vorandel-paper-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/engine.sock";
    }
    void TearDown() override {
        server.reset();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void start(sim::Settings s = {}) {
        server.reset();
        auto f = std::make_unique<sim::ScriptFeed>();
        feed = f.get();
        engine = std::make_unique<sim::SimEngine>(s, clock, std::move(f));
        std::string error;
        auto listener = server::Listener::open(path, error);
        ASSERT_TRUE(listener) << error;
        server = std::make_unique<PaperServer>(*engine, std::move(*listener));
    }

    // One turn of the engine's loop, without waiting: what the sockets hold is served.
    void pump() {
        for (int i = 0; i < 3; ++i) {
            std::vector<pollfd> fds;
            server->addPollFds(fds);
            ASSERT_GE(::poll(fds.data(), fds.size(), 0), 0);
            server->serve(fds);
        }
    }
    // Serves what the clients sent, then lets `ms` pass on the engine's clock.
    void run(std::int64_t ms) {
        pump();
        for (std::int64_t left = ms; left > 0; left -= 50) {
            clock.now += std::min<std::int64_t>(left, 50);
            pump();
        }
    }
    Client connect() {
        Client c(connectTo(path));
        pump();
        return c;
    }
    // A panel past the hello, its first state read.
    Client panel() {
        Client c = connect();
        c.send(hello());
        pump();
        EXPECT_TRUE(std::holds_alternative<proto::Hello>(c.next()));
        c.nextState();
        return c;
    }
    void buy(Client& c, const std::string& lot = "0.1") {
        c.send(call("_ResetAction") + call("_SetLotSize", lot) + call("_SetBuy", "true"));
        pump();
    }
    std::string journal() {
        std::string all;
        for (auto& e : engine->takeJournal())
            all += e.text + "\n";
        return all;
    }

    std::string dir, path;
    engine::FakeClock clock;
    sim::ScriptFeed* feed = nullptr;
    std::unique_ptr<sim::SimEngine> engine;
    std::unique_ptr<PaperServer> server;
};

TEST_F(Server, HelloIsAnsweredWithTheEnginesHelloAndTheWholeStateAtOnce) {
    Client c = connect();
    EXPECT_TRUE(c.quiet()); // the engine speaks only after the panel's hello
    EXPECT_TRUE(server->link().connected);
    c.send(hello());
    pump();
    proto::Message m = c.next();
    ASSERT_TRUE(std::holds_alternative<proto::Hello>(m));
    const auto& h = std::get<proto::Hello>(m);
    EXPECT_EQ(h.protocol, 1);
    EXPECT_EQ(h.role, proto::Role::Engine);
    EXPECT_EQ(h.name, "vorandel-paper");
    EXPECT_EQ(c.nextState(), (proto::State{true, 5, 20, 20, {}, {}}));
    EXPECT_TRUE(c.quiet());
    EXPECT_NE(journal().find("hello from the panel, protocol 1"), std::string::npos);
}

TEST_F(Server, CommandsChangeTheStateAndEachChangeIsSentOnce) {
    Client c = panel();
    buy(c);
    run(100);
    EXPECT_TRUE(c.quiet()); // the latency has not passed: nothing changed
    run(50);
    const std::vector<std::int64_t> bought = c.nextState().positions;
    ASSERT_EQ(bought.size(), 1u);
    run(1000);
    EXPECT_TRUE(c.quiet()); // the market moved, the state did not

    c.send(call("_ResetAction") + call("_SetLotSize", "0.2") + call("_SetOrderPrice", "1.2") +
           call("_SetOrder", "true") + call("_SetBuy", "true"));
    run(150);
    const std::vector<std::int64_t> placed = c.nextState().orders;
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_GT(placed[0], bought[0]);

    c.send(call("_SetSelectedPosition", std::to_string(bought[0])) + call("_ResetAction") +
           call("_SetClose", "true"));
    run(150);
    proto::State s = c.nextState();
    EXPECT_TRUE(s.positions.empty());
    EXPECT_EQ(s.orders, placed);

    // The market fills the order on its own: the state follows without a call, and the
    // position has a ticket of its own.
    feed->bid = 120000;
    run(100);
    s = c.nextState();
    EXPECT_TRUE(s.orders.empty());
    ASSERT_EQ(s.positions.size(), 1u);
    EXPECT_GT(s.positions[0], placed[0]);
    EXPECT_TRUE(c.quiet());
}

TEST_F(Server, CallsReachTheEngineAsItsOwnMethodsWould) {
    Client c = panel();
    c.send(call("_SetPause", "true") + call("_SetBreakeven", "15") +
           call("_SetSelectedOrder", "9") + call("_SetSelectedPosition", "8"));
    pump();
    EXPECT_TRUE(engine->pause());
    EXPECT_EQ(engine->breakeven(), 15);
    EXPECT_EQ(engine->selectedOrder(), 9);
    EXPECT_EQ(engine->selectedPosition(), 8);

    // A Real that is not a number travels as null and is a value the engine cannot use.
    c.send(call("_ResetAction") + call("_SetLotSize", "null") + call("_SetBuy", "true"));
    run(150);
    EXPECT_EQ(engine->totalPositions(), 0);
    EXPECT_NE(journal().find("rejected: the lot size is not a positive finite number"),
              std::string::npos);
    // A flag of false submits nothing.
    c.send(call("_ResetAction") + call("_SetLotSize", "1") + call("_SetSell", "false"));
    run(150);
    EXPECT_EQ(engine->queuedCommands(), 0u);
    EXPECT_EQ(engine->totalPositions(), 0);
}

// The trader is told of each command the engine refuses: it reaches the panel, whose library
// shows it, as an error with the command and the reason.
TEST_F(Server, EachRefusedCommandReachesThePanelAsAnErrorWithItsReason) {
    sim::Settings s;
    s.maxPositions = 1;
    start(s);
    Client c = panel();
    buy(c);
    run(150);
    const std::vector<std::int64_t> bought = c.nextState().positions;
    ASSERT_EQ(bought.size(), 1u);
    struct Case {
        std::string calls;
        const char* error;
    } cases[] = {
        {call("_SetSelectedPosition", std::to_string(bought[0])) + call("_ResetAction") +
             call("_SetStopLoss", "2") + call("_SetTakeProfit", "0") + call("_SetModify", "true"),
         "command refused: modify position stop loss 2 take profit 0: the stop loss is not below "
         "the price"},
        {call("_ResetAction") + call("_SetLotSize", "0.1") + call("_SetOrderPrice", "0") +
             call("_SetOrder", "true") + call("_SetBuy", "true"),
         "command refused: buy pending 0.1 lots at 0: the order price is not a positive finite "
         "number"},
        {call("_ResetAction") + call("_SetLotSize", "0.1") + call("_SetSell", "true"),
         "command refused: sell 0.1 lots: the maximum of 1 positions is reached"},
        {call("_ResetAction") + call("_SetOrder", "true") + call("_SetClose", "true"),
         "command refused: delete order: no order is selected"},
    };
    for (const Case& k : cases) {
        c.send(k.calls);
        run(150);
        EXPECT_EQ(errorText(c.next()), k.error);
        EXPECT_TRUE(c.quiet()) << k.error;
    }
}

// However many commands a client has refused at once, the panel is sent a bounded number of
// errors, then their count.
TEST_F(Server, AFloodOfRefusalsReachesThePanelBoundedThenCounted) {
    Client c = panel();
    std::string flood;
    const std::size_t refused = PaperServer::kMaxWaitingRefusals + 50;
    for (std::size_t i = 0; i < refused; ++i)
        flood += call("_ResetAction") + call("_SetLotSize", "0") + call("_SetBuy", "true");
    c.send(flood);
    run(150); // the latency passes for all of them in the same turn
    c.receive();
    ASSERT_EQ(c.lines.size(), PaperServer::kMaxWaitingRefusals + 1);
    EXPECT_EQ(errorText(c.next()),
              "command refused: buy 0 lots: the lot size is not a positive finite number");
    while (c.lines.size() > 1)
        c.next();
    EXPECT_EQ(errorText(c.next()), "50 more commands refused");
    // The next turn's refusals are counted afresh.
    c.send(call("_ResetAction") + call("_SetSell", "true"));
    run(150);
    EXPECT_EQ(errorText(c.next()),
              "command refused: sell (no lot size): the lot size is not a positive finite number");
    EXPECT_TRUE(c.quiet());
}

TEST_F(Server, ASecondPanelGetsAnErrorAndIsClosedWhileTheFirstGoesOn) {
    Client first = panel();
    // The second panel tries again every 200 ms: each try is refused, the journal says so once.
    for (int i = 0; i < 5; ++i) {
        Client second = connect();
        proto::Message m = second.next();
        ASSERT_TRUE(std::holds_alternative<proto::Error>(m));
        EXPECT_EQ(std::get<proto::Error>(m).text, "another panel is connected");
        second.receive();
        EXPECT_TRUE(second.closed);
    }
    EXPECT_EQ(countOf(journal(), "second connection refused: another panel is connected"), 1u);

    buy(first);
    run(150);
    EXPECT_EQ(first.nextState().positions.size(), 1u);

    // Once the first has gone, the next is served, and a refusal after that is news again.
    first.fd.close();
    pump();
    EXPECT_FALSE(server->link().connected);
    Client third = panel();
    EXPECT_TRUE(server->link().connected);
    Client fourth = connect();
    EXPECT_TRUE(std::holds_alternative<proto::Error>(fourth.next()));
    EXPECT_EQ(countOf(journal(), "second connection refused: another panel is connected"), 1u);
}

TEST_F(Server, BadLinesAreDroppedAndJournalledAndTheConnectionGoesOn) {
    Client c = panel();
    journal();
    const std::string bad[] = {
        "not json\n",
        "[1,2]\n",
        "{\"no\":\"type\"}\n",
        "{\"type\":\"call\",\"seq\":1,\"fn\":\"_SetLotSize\",\"value\":\"much\"}\n",
        "{\"type\":\"call\",\"seq\":1,\"fn\":\"_NoSuchFunction\"}\n",
        std::string(70000, 'x') + "\n",
        hello(),
        "{\"type\":\"state\",\"shared\":true,\"digits\":5,\"max_positions\":1,\"max_orders\":1,"
        "\"positions\":[],\"orders\":[]}\n",
    };
    for (const std::string& line : bad)
        c.send(line);
    c.send("{\"type\":\"a later version's\"}\n"); // ignored without a word
    pump();
    std::string j = journal();
    for (const char* why :
         {"dropped a line (not JSON)", "dropped a line (not a JSON object)",
          "dropped a line (no \"type\")", "dropped a line (\"value\" is not a number or null)",
          "dropped a line (unknown function \"_NoSuchFunction\")",
          "dropped a line over 65536 bytes", "dropped a second hello",
          "dropped a message only an engine sends"})
        EXPECT_NE(j.find(why), std::string::npos) << why << "\n" << j;
    EXPECT_EQ(j.find("later"), std::string::npos) << j;
    EXPECT_TRUE(c.quiet());
    EXPECT_FALSE(c.closed);

    buy(c);
    run(150);
    EXPECT_EQ(c.nextState().positions.size(), 1u);
}

TEST_F(Server, ABadCallSpoilsTheOpenCommandAnUnknownFunctionDoesNot) {
    Client c = panel();
    buy(c);
    run(150);
    c.nextState();
    journal();
    // A Delete whose _SetOrder was lost must not close the selected position instead.
    c.send(call("_SetSelectedPosition", "1") + call("_ResetAction") +
           "{\"type\":\"call\",\"seq\":90,\"fn\":\"_SetOrder\",\"value\":1}\n" +
           call("_SetClose", "true"));
    run(150);
    EXPECT_EQ(engine->totalPositions(), 1);
    EXPECT_TRUE(c.quiet());
    std::string j = journal();
    EXPECT_NE(j.find("open command dropped: a call of it was dropped (\"value\" is not true or "
                     "false)"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("_SetClose ignored: no command is open"), std::string::npos) << j;

    c.send(call("_ResetAction") + call("_SetLotSize", "0.1") +
           "{\"type\":\"call\",\"seq\":91,\"fn\":\"_SetComment\",\"value\":\"x\"}\n" +
           call("_SetBuy", "true"));
    run(150);
    EXPECT_EQ(c.nextState().positions.size(), 2u);
}

TEST_F(Server, AFloodOfBadLinesIsJournalledTenASecondThenCounted) {
    Client c = panel();
    run(1000); // a second of its own for the flood
    journal();
    std::string flood;
    for (int i = 0; i < 25; ++i)
        flood += "bad\n";
    c.send(flood);
    pump();
    EXPECT_EQ(countOf(journal(), "dropped a line"), 10u);
    run(1000);
    EXPECT_NE(journal().find("15 more lines about the panel's calls left out of the journal"),
              std::string::npos);
}

// A client of the same user that sends commands as fast as it can: the journal takes ten
// lines a second of what they cause, then a count of the rest once the second is over.
TEST_F(Server, AFloodOfCommandsIsJournalledTenLinesASecondThenCounted) {
    Client c = panel();
    run(1000); // a second of its own for the flood
    journal();
    std::string flood;
    for (int i = 0; i < 50; ++i)
        flood += call("_ResetAction") + call("_SetLotSize", "0") + call("_SetBuy", "true");
    c.send(flood);
    run(150); // each is received, then rejected for its lot
    EXPECT_EQ(countOf(journal(), "\n"), 10u);
    run(1000);
    EXPECT_EQ(journal().find("90 more lines about the panel's calls left out of the journal"), 0u);
    c.send(call("_ResetAction") + call("_SetLotSize", "0.1") + call("_SetBuy", "true"));
    run(150);
    EXPECT_NE(journal().find("position opened by command 51"), std::string::npos);
}

// A flood that arrives in the same turn as the end of the last one's second: the count of that
// second comes first, then the new second's ten lines.
TEST_F(Server, ASecondsCountComesBeforeTheLinesOfTheNext) {
    Client c = panel();
    run(1000);
    std::string flood;
    for (int i = 0; i < 25; ++i)
        flood += "bad\n";
    c.send(flood);
    pump();
    journal();
    clock.now += 1000; // no turn in between: the next one reads the second flood first
    c.send(flood);
    pump();
    std::string j = journal();
    auto countAt = j.find("15 more lines about the panel's calls left out of the journal");
    ASSERT_NE(countAt, std::string::npos) << j;
    EXPECT_LT(countAt, j.find("dropped a line")) << j;
}

// The lines of a case of the shared table: [fn] or [fn, value] as a call with the next seq, a
// string as it is.
std::string caseLines(const nlohmann::json& calls) {
    std::string out;
    std::uint64_t seq = 0;
    for (const nlohmann::json& c : calls) {
        ++seq;
        if (c.is_string()) {
            out += c.get<std::string>() + "\n";
            continue;
        }
        nlohmann::json line{{"type", "call"}, {"seq", seq}, {"fn", c.at(0)}};
        if (c.size() > 1) line["value"] = c.at(1);
        out += line.dump() + "\n";
    }
    return out;
}

// The commands the journal says were received, as the table writes them: the action, and the
// list when the description names one ("buy", "sell pending", "close position").
std::vector<std::string> submitted(const std::string& journal) {
    std::vector<std::string> out;
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
        const std::string mark = " received: ";
        auto at = line.find(mark);
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + mark.size()));
        std::string action, list;
        words >> action >> list;
        const bool named = list == "pending" || list == "position" || list == "order";
        out.push_back(named ? action + " " + list : action);
    }
    return out;
}

TEST_F(Server, CallsThatCannotBeUsedFollowTheSharedTable) {
    std::ifstream file(VORANDEL_CALL_CASES);
    const nlohmann::json cases = nlohmann::json::parse(file).at("cases");
    ASSERT_FALSE(cases.empty());
    for (const nlohmann::json& k : cases) {
        SCOPED_TRACE(k.at("name").get<std::string>());
        start();
        Client c = panel();
        c.send(caseLines(k.at("calls")));
        pump();
        const std::string j = journal();
        EXPECT_EQ(submitted(j), k.at("submits").get<std::vector<std::string>>()) << j;
        if (k.contains("selected_position")) {
            EXPECT_EQ(engine->selectedPosition(), k["selected_position"].get<std::int64_t>());
        }
        if (k.contains("selected_order")) {
            EXPECT_EQ(engine->selectedOrder(), k["selected_order"].get<std::int64_t>());
        }
        EXPECT_FALSE(c.closed);
    }
}

TEST_F(Server, AnythingButAPanelsHelloOfThisVersionFirstIsJournalledAndClosed) {
    struct Case {
        std::string first, why;
    } cases[] = {
        {hello(2), "the panel speaks protocol 2, this engine 1"},
        {hello(1, "engine"), "the hello is not a panel's"},
        {call("_ResetAction"), "the first message is not a hello"},
        {"hello\n", "the first message is not a hello: not JSON"},
    };
    for (const Case& k : cases) {
        Client c = connect();
        c.send(k.first + call("_ResetAction"));
        pump();
        EXPECT_TRUE(c.quiet()) << k.first;
        EXPECT_TRUE(c.closed) << k.first;
        EXPECT_NE(journal().find("panel disconnected: " + k.why), std::string::npos) << k.first;
        EXPECT_FALSE(server->link().connected);
    }
}

TEST_F(Server, ACommandLeftOpenByAPanelThatWentAwayIsDropped) {
    {
        Client gone = panel();
        gone.send(call("_ResetAction") + call("_SetLotSize", "0.5"));
        pump();
    }
    pump();
    // The next panel's stray flag finds no command to submit.
    Client next = panel();
    next.send(call("_SetBuy", "true"));
    run(150);
    EXPECT_EQ(engine->totalPositions(), 0);
    std::string j = journal();
    EXPECT_NE(j.find("panel disconnected: the panel closed the connection"), std::string::npos);
    EXPECT_NE(j.find("open command dropped: the panel disconnected before submitting it"),
              std::string::npos);
    EXPECT_NE(j.find("_SetBuy ignored: no command is open"), std::string::npos);
}

TEST_F(Server, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user (nobody)";
    // The socket is private; opened up here so that the other user reaches the peer check.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        engine::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        const sockaddr_un addr = proto::socketAddress(path);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(3);
        std::string h = hello();
        [[maybe_unused]] ssize_t sent = ::send(fd.get(), h.data(), h.size(), MSG_NOSIGNAL);
        char buf[256];
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0); // the engine says nothing, and closes
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 4);
    }
    // The limit is only reached by a fault, even on a loaded machine under a sanitizer.
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        server->addPollFds(fds);
        ::poll(fds.data(), fds.size(), 10);
        server->serve(fds);
    }
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_EQ(ended, child) << "the other user's client did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(journal().find("connection refused: the peer runs as user 65534"), std::string::npos);
    EXPECT_FALSE(server->link().connected);
}

// ---- the socket file

// Each test starts the server itself, or none.
class SocketFile : public Server {
  protected:
    void SetUp() override { makeFolder(); }
};

TEST_F(SocketFile, IsPrivateAndRemovedWhenTheEngineEnds) {
    start();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    server.reset();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(SocketFile, AStaleSocketIsReplacedALiveOneOrAnotherFileIsNot) {
    std::string error;
    {
        // A socket bound and closed without removing its file: an engine that died.
        engine::UniqueFd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
        const sockaddr_un addr = proto::socketAddress(path);
        ASSERT_EQ(::bind(dead.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    }
    auto live = server::Listener::open(path, error);
    ASSERT_TRUE(live) << error;

    EXPECT_FALSE(server::Listener::open(path, error));
    EXPECT_EQ(error, "another engine is serving on \"" + path + "\"");
    Client c(connectTo(path)); // the live engine's socket is still its own

    std::string other = dir + "/notes.txt";
    { engine::UniqueFd f(::open(other.c_str(), O_CREAT | O_WRONLY, 0600)); }
    EXPECT_FALSE(server::Listener::open(other, error));
    EXPECT_EQ(error, "\"" + other + "\" exists and is not a socket; it is left as it is");
    struct stat st {};
    ASSERT_EQ(::lstat(other.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

} // namespace
} // namespace vor::paper
