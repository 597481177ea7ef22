// vorandel-fix as a program: started by the test on a config for the venue simulator (a real
// QuickFIX acceptor in the test's process), with a panel's end of the engine protocol on its
// socket. The panel sees its Buy's ticket, the venue's rejects and the engine's refusals as
// errors, a lost session as "not shared" with its lists kept, the same tickets after the engine
// stopped and started again, and a refused logon as "not shared"; a config or a book it cannot
// trade on ends the start with one line.
#include "engine/protocol/Protocol.h"
#include "tests/engine/bridge/Observe.h"
#include "tests/engine/fix/sim/VenueSimulator.h"
#include "tests/engine/server/PanelClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vor::fix::test {
namespace {

namespace proto = vor::protocol;
using vor::test::call;
using vor::test::Client;
using vor::test::CountOf;
using vor::test::ReadText;
using vor::test::TempFolder;
using vor::test::WaitFor;

// Only a fault reaches it, even on a loaded machine under a sanitizer.
constexpr auto kLimit = std::chrono::seconds(30);

// What the panel has heard from the engine: its last state and every error.
struct Panel {
    explicit Panel(engine::UniqueFd fd) : client(std::move(fd)) { client.send(vor::test::hello()); }
    void take() {
        client.receive();
        for (; !client.lines.empty(); client.lines.pop_front()) {
            const proto::Decoded d = proto::decode(client.lines.front());
            if (!d.message) continue;
            if (auto s = std::get_if<proto::State>(&*d.message)) states.push_back(*s);
            if (auto e = std::get_if<proto::Error>(&*d.message)) errors.push_back(e->text);
        }
    }
    // Waits until the last state holds.
    bool waitState(const std::function<bool(const proto::State&)>& holds) {
        return WaitFor(
            [&] {
                take();
                return !states.empty() && holds(states.back());
            },
            kLimit);
    }
    bool waitError(const std::string& part) {
        return WaitFor(
            [&] {
                take();
                for (const std::string& e : errors)
                    if (e.find(part) != std::string::npos) return true;
                return false;
            },
            kLimit);
    }
    void buy(double lot) {
        client.send(call("_ResetAction") + call("_SetLotSize", std::to_string(lot)) +
                    call("_SetBuy", "true"));
    }
    void close(std::int64_t ticket) {
        client.send(call("_SetSelectedPosition", std::to_string(ticket)) + call("_ResetAction") +
                    call("_SetClose", "true"));
    }
    std::string allErrors() const {
        std::string all;
        for (const std::string& e : errors)
            all += e + "\n";
        return all;
    }

    Client client;
    std::vector<proto::State> states;
    std::vector<std::string> errors;
};

bool shared(const proto::State& s) {
    return s.shared;
}

class FixProcess : public testing::Test {
  protected:
    void SetUp() override {
        VenueSimulator::Options options;
        options.folder = folder.path;
        options.dictionary = VORANDEL_FIX_DICTIONARY;
        venue = std::make_unique<VenueSimulator>(options);
        venue->setQuote(1.10000, 1.10002);
        socket = folder.path + "/engine.sock";
        journal = folder.path + "/journal.log";
        config = writeConfig("Symbol=EURUSD\n");
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (HasFailure()) std::printf("journal:\n%s", ReadText(journal).c_str());
    }

    // The config a venue's test environment needs, for the simulator (or another port);
    // `ours` holds our keys.
    std::string writeConfig(const std::string& ours, int port = 0) {
        const std::string path = folder.path + "/vorandel-fix.cfg";
        std::ofstream(path) << "[DEFAULT]\nReconnectInterval=1\n\n[SESSION]\n"
                            << "SenderCompID=" << kEngineCompId << "\nTargetCompID=" << kVenueCompId
                            << "\nSocketConnectHost=127.0.0.1\nSocketConnectPort="
                            << (port ? port : venue->port()) << "\nFileStorePath=" << folder.path
                            << "/store\nFileLogPath=" << folder.path << "/log\n"
                            << "LotQuantity=100000\nDigits=5\n"
                            << ours;
        return path;
    }

    // Starts vorandel-fix on the config, its standard error to a file of the test's.
    void start(const std::string& configPath) {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int err =
                ::open((folder.path + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            ::setenv("VORANDEL_ENGINE_SOCKET", socket.c_str(), 1);
            ::setenv("VORANDEL_ENGINE_JOURNAL", journal.c_str(), 1);
            ::execl(VORANDEL_FIX, VORANDEL_FIX, configPath.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Starts it and connects a panel once it accepts: its socket exists a moment before it
    // listens, and the first connection that succeeds is the panel's.
    std::unique_ptr<Panel> startServing() {
        start(config);
        engine::UniqueFd fd;
        if (!WaitFor([&] { return (fd = tryConnect()).get() >= 0; }, kLimit)) {
            ADD_FAILURE() << "no socket: " << ReadText(folder.path + "/stderr.txt");
            return nullptr;
        }
        return std::make_unique<Panel>(std::move(fd));
    }
    engine::UniqueFd tryConnect() const {
        engine::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un addr = proto::socketAddress(socket);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            return {};
        return fd;
    }
    // Waits for the engine to end; its exit status, or -1 when it did not.
    int waitExit() {
        int status = 0;
        if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, kLimit)) return -1;
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int stop() {
        ::kill(pid, SIGTERM);
        return waitExit();
    }
    bool journalHas(const std::string& part) const {
        return WaitFor([&] { return ReadText(journal).find(part) != std::string::npos; }, kLimit);
    }

    TempFolder folder;
    std::unique_ptr<VenueSimulator> venue;
    std::string socket, journal, config;
    pid_t pid = 0;
};

TEST_F(FixProcess, ABuyShowsItsTicketAndWhatIsRefusedComesToThePanelAsAnError) {
    std::unique_ptr<Panel> panel = startServing();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->waitState(shared));
    EXPECT_EQ(panel->states.back().digits, 5);

    panel->buy(0.1);
    ASSERT_TRUE(panel->waitState([](auto& s) { return s.positions.size() == 1; }));
    const std::int64_t ticket = panel->states.back().positions[0];
    EXPECT_EQ(venue->count("D"), 1);
    EXPECT_TRUE(journalHas("ticket " + std::to_string(ticket) + ": position opened: buy 0.1 lots"));

    // The venue's reject, and the engine's own refusal, each as an error.
    venue->refuseNext("D", Refusal::Rejected, "no liquidity");
    panel->buy(0.2);
    EXPECT_TRUE(panel->waitError("the venue rejected buy 0.2 lots at market: no liquidity"))
        << panel->allErrors();
    panel->client.send(call("_ResetAction") + call("_SetLotSize", "null") +
                       call("_SetBuy", "true"));
    EXPECT_TRUE(panel->waitError("rejected: the lot size is not a positive finite number"))
        << panel->allErrors();

    // A lost session: not shared, the lists kept; shared again once reconciled.
    venue->dropConnection();
    ASSERT_TRUE(panel->waitState([](auto& s) { return !s.shared; }));
    EXPECT_EQ(panel->states.back().positions, std::vector<std::int64_t>{ticket});
    ASSERT_TRUE(panel->waitState(shared));
    EXPECT_EQ(panel->states.back().positions, std::vector<std::int64_t>{ticket});

    // SIGTERM: a clean stop that logs out and removes the socket.
    EXPECT_EQ(stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_TRUE(journalHas("engine stopping by SIGTERM: logging out of the venue"));
    EXPECT_TRUE(journalHas("engine stopped"));
    EXPECT_EQ(ReadText(folder.path + "/stderr.txt"), "");
}

TEST_F(FixProcess, StartedAgainWithOpenPositionsItShowsTheSameTicketsAndTradesOnThem) {
    std::unique_ptr<Panel> panel = startServing();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->waitState(shared));
    panel->buy(0.1);
    ASSERT_TRUE(panel->waitState([](auto& s) { return s.positions.size() == 1; }));
    panel->buy(0.3);
    ASSERT_TRUE(panel->waitState([](auto& s) { return s.positions.size() == 2; }));
    const std::vector<std::int64_t> tickets = panel->states.back().positions;
    ASSERT_EQ(stop(), 0);

    panel = startServing();
    ASSERT_TRUE(panel);
    // The book comes back at once, before the venue confirms it; then trading opens on it.
    ASSERT_TRUE(panel->waitState([](auto&) { return true; }));
    EXPECT_EQ(panel->states.front().positions, tickets);
    ASSERT_TRUE(panel->waitState(shared));
    EXPECT_EQ(panel->states.back().positions, tickets);
    panel->close(tickets[0]);
    ASSERT_TRUE(panel->waitState([](auto& s) { return s.positions.size() == 1; }));
    EXPECT_EQ(panel->states.back().positions[0], tickets[1]);
    EXPECT_NEAR(venue->netPosition(), 30000, 1e-6);
    EXPECT_EQ(stop(), 0);
}

// The venue may take seconds to answer a logout: meanwhile a panel that tries again must find
// no engine, not one that takes its connection and drops it.
TEST_F(FixProcess, AStoppingEngineTakesItsSocketAwayBeforeItLogsOut) {
    std::unique_ptr<Panel> panel = startServing();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->waitState(shared));
    venue->holdLogouts(true);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(venue->waitUntil([&] { return venue->count("5") == 1; }));
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the socket is still there";
    EXPECT_LT(tryConnect().get(), 0);
    venue->holdLogouts(false);
    EXPECT_EQ(waitExit(), 0);
    EXPECT_TRUE(journalHas("engine stopped"));
}

TEST_F(FixProcess, ARefusedLogonIsJournalledAndThePanelIsNotShared) {
    venue->refuseLogons("account disabled");
    std::unique_ptr<Panel> panel = startServing();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(
        journalHas("the venue refused the logon: Rejected Logon Attempt: account disabled"));
    ASSERT_TRUE(panel->waitState([](auto&) { return true; }));
    panel->buy(0.1);
    EXPECT_TRUE(panel->waitError("rejected: there is no session with the venue"))
        << panel->allErrors();
    panel->take();
    for (const proto::State& s : panel->states)
        EXPECT_FALSE(s.shared);
    EXPECT_EQ(venue->count("D"), 0);
    // Said once however often the venue refuses again.
    ASSERT_TRUE(venue->waitUntil([&] { return venue->count("A") >= 3; }));
    EXPECT_EQ(CountOf(ReadText(journal), "the venue refused the logon"), 1u);
    EXPECT_EQ(stop(), 0);
}

// Nothing listens where the venue should be: the trader is told once that no session came
// about, not that the venue refused a logon it never saw.
TEST_F(FixProcess, AVenueThatCannotBeReachedIsToldOnceAndNotAsARefusedLogon) {
    // A port held by a socket that does not listen: a connection to it is refused.
    const engine::UniqueFd held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(::bind(held.get(), reinterpret_cast<const sockaddr*>(&addr), size), 0);
    ASSERT_EQ(::getsockname(held.get(), reinterpret_cast<sockaddr*>(&addr), &size), 0);
    config = writeConfig("Symbol=EURUSD\n", ntohs(addr.sin_port));

    std::unique_ptr<Panel> panel = startServing();
    ASSERT_TRUE(panel);
    const std::string line =
        "no session with the venue: the connection closed before the venue answered the logon";
    EXPECT_TRUE(journalHas(line));
    // QuickFIX tries again every second: said once however often.
    const std::string events = folder.path + "/log/FIX.4.4-VORANDEL-VENUE.event.current.log";
    ASSERT_TRUE(WaitFor([&] { return CountOf(ReadText(events), "Connecting to") >= 4; }, kLimit));
    const std::string text = ReadText(journal);
    EXPECT_EQ(CountOf(text, line), 1u);
    EXPECT_EQ(CountOf(text, "refused the logon"), 0u);
    EXPECT_LE(CountOf(text, "Socket Error"), 1u);
    EXPECT_EQ(stop(), 0);
}

TEST_F(FixProcess, AConfigOrABookItCannotTradeOnEndsTheStartWithOneLine) {
    const std::string book = folder.path + "/store/FIX.4.4-VORANDEL-VENUE.book";
    std::filesystem::create_directories(folder.path + "/store");
    struct Case {
        std::string ours;     // our keys in the config; none: no config at all
        std::string bookText; // "": no book
        std::string line;
    } cases[] = {
        {"# no Symbol\n", "", "vorandel-fix: the config " + config + ": Symbol is missing\n"},
        {"", "",
         "vorandel-fix: cannot read the config " + config + ": No such file or directory\n"},
        {"Symbol=EURUSD\n", "{\"version\":1,",
         "vorandel-fix: the book " + book + " cannot be read: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(config);
        if (!c.ours.empty()) writeConfig(c.ours);
        if (!c.bookText.empty()) std::ofstream(book) << c.bookText;
        start(config);
        EXPECT_EQ(waitExit(), 1);
        const std::string err = ReadText(folder.path + "/stderr.txt");
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
        EXPECT_EQ(CountOf(err, "\n"), 1u) << err;
        EXPECT_FALSE(std::filesystem::exists(socket));
    }
    EXPECT_EQ(ReadText(book), "{\"version\":1,"); // left for the trader to look at
}

} // namespace
} // namespace vor::fix::test
