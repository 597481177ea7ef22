// The engine library tells the desktop, through a real notification daemon (dunst on a private
// session bus): the in-process paper engine a command it refused, and the bridge an engine
// process lost and found again and the errors that engine sends, among them the commands that
// vorandel-paper refuses.
#include "tests/engine/bridge/FakeEngine.h"
#include "tests/support/NotificationDesktop.h"
#include "tests/support/PipedProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vor::test {
namespace {

// The library probe (LibraryProbe.cpp) in a process of its own, with `env`.
class Panel {
  public:
    explicit Panel(const PipedProgram::Env& env) : program_(VORANDEL_LIBRARY_PROBE, env) {}
    ~Panel() {
        program_.CloseInput();
        const pid_t pid = program_.Pid();
        int status = 0;
        if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Does `command`; its value, or -1 when the probe did not answer.
    int Do(const std::string& command) {
        if (!program_.Write(command + "\n")) return -1;
        const std::string done = "done " + std::to_string(++done_) + " ";
        int value = -1;
        WaitFor([&] {
            const std::string& output = program_.Output();
            const auto at = output.find(done);
            if (at == std::string::npos || output.find('\n', at) == std::string::npos) return false;
            value = std::stoi(output.substr(at + done.size()));
            return true;
        });
        return value;
    }

  private:
    PipedProgram program_;
    int done_ = 0;
};

// vorandel-paper serving `socket` with no latency, its journal in `journal`, until the test ends.
class PaperEngine {
  public:
    PaperEngine(const std::string& socket, const std::string& journal) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::setenv("VORANDEL_ENGINE_SOCKET", socket.c_str(), 1);
            ::setenv("VORANDEL_ENGINE_JOURNAL", journal.c_str(), 1);
            ::setenv("VORANDEL_ENGINE_LATENCY_MS", "0", 1);
            ::execl(VORANDEL_PAPER, VORANDEL_PAPER, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PaperEngine() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PaperEngine(const PaperEngine&) = delete;
    PaperEngine& operator=(const PaperEngine&) = delete;

  private:
    pid_t pid_ = -1;
};

std::vector<Shown> FromUs(const NotificationDesktop& desktop) {
    std::vector<Shown> out;
    for (const Shown& s : desktop.Notifications())
        if (s.app == "Vorandel") out.push_back(s);
    return out;
}

TEST(LibraryNotifications, ThePaperEngineTellsACommandItRefused) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    const std::string journal = desktop.Folder() + "/journal.log";
    Panel panel({{"DBUS_SESSION_BUS_ADDRESS", desktop.BusAddress()},
                 {"VORANDEL_ENGINE_LATENCY_MS", "0"},
                 {"VORANDEL_ENGINE_JOURNAL", journal}});
    ASSERT_EQ(panel.Do("modify"), 0);
    const auto shown = desktop.WaitForSummary("Command refused");
    ASSERT_TRUE(shown) << desktop.Log();
    EXPECT_EQ(shown->body, "modify position stop loss 1: no position is selected");
    EXPECT_TRUE(WaitFor([&] {
        return ReadText(journal).find("rejected: no position is selected") != std::string::npos;
    })) << ReadText(journal);
}

TEST(LibraryNotifications, TheBridgeTellsALostAndFoundEngineAndItsErrors) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    const std::string socket = desktop.Folder() + "/engine.sock";
    FakeEngine engine(socket, desktop.Folder() + "/engine.log");
    engine.Greet(R"({"type":"hello","protocol":1,"role":"engine","name":"fake"})");
    engine.Greet(R"({"type":"state","shared":true,"digits":5,"max_positions":20,)"
                 R"("max_orders":20,"positions":[],"orders":[]})");
    Panel panel({{"DBUS_SESSION_BUS_ADDRESS", desktop.BusAddress()},
                 {"VORANDEL_ENGINE", "bridge"},
                 {"VORANDEL_ENGINE_SOCKET", socket},
                 {"VORANDEL_ENGINE_JOURNAL", desktop.Folder() + "/journal.log"}});
    ASSERT_TRUE(WaitFor([&] { return panel.Do("shared") == 1; }));

    engine.Send(R"({"type":"error","text":"the feed is gone"})");
    const auto error = desktop.WaitForSummary("The engine reports an error");
    ASSERT_TRUE(error) << desktop.Log();
    EXPECT_EQ(error->body, "the feed is gone");

    engine.Command("close"); // the engine drops the panel, and takes it back when it tries again
    const auto lost = desktop.WaitForSummary("Engine connection lost");
    ASSERT_TRUE(lost) << desktop.Log();
    EXPECT_EQ(lost->body, "lost the connection to the engine: the engine closed it. No command "
                          "reaches the engine until it is back.");
    const auto found = desktop.WaitForSummary("Engine connected again");
    ASSERT_TRUE(found) << desktop.Log();
    EXPECT_EQ(found->body, "Commands go to the engine &quot;fake&quot; again.");
    // The first connection was no news.
    EXPECT_EQ(FromUs(desktop).size(), 3u);
}

// Through the bridge, a command the engine process refuses reaches the trader with its reason.
TEST(LibraryNotifications, TheBridgeTellsACommandVorandelPaperRefused) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    const std::string socket = desktop.Folder() + "/engine.sock";
    const std::string journal = desktop.Folder() + "/journal.log";
    PaperEngine engine(socket, desktop.Folder() + "/paper.log");
    Panel panel({{"DBUS_SESSION_BUS_ADDRESS", desktop.BusAddress()},
                 {"VORANDEL_ENGINE", "bridge"},
                 {"VORANDEL_ENGINE_SOCKET", socket},
                 {"VORANDEL_ENGINE_JOURNAL", journal}});
    ASSERT_TRUE(WaitFor([&] { return panel.Do("shared") == 1; }));
    ASSERT_EQ(panel.Do("modify"), 0);
    const auto shown = desktop.WaitForSummary("The engine reports an error");
    ASSERT_TRUE(shown) << desktop.Log();
    EXPECT_EQ(shown->body, "command refused: modify position stop loss 1: no position is selected");
    EXPECT_TRUE(WaitFor([&] {
        return ReadText(journal).find("the engine says: command refused: modify position stop "
                                      "loss 1: no position is selected") != std::string::npos;
    })) << ReadText(journal);
    EXPECT_EQ(FromUs(desktop).size(), 1u);
}

// An engine that serves another panel refuses this one at each try: the trader hears it once.
TEST(LibraryNotifications, TheBridgeTellsARefusalByTheEngineOnce) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    const std::string socket = desktop.Folder() + "/engine.sock";
    FakeEngine engine(socket, desktop.Folder() + "/engine.log");
    engine.Greet(R"({"type":"error","text":"another panel is connected"})");
    Panel panel({{"DBUS_SESSION_BUS_ADDRESS", desktop.BusAddress()},
                 {"VORANDEL_ENGINE", "bridge"},
                 {"VORANDEL_ENGINE_SOCKET", socket},
                 {"VORANDEL_ENGINE_JOURNAL", desktop.Folder() + "/journal.log"}});
    EXPECT_EQ(panel.Do("shared"), 0);
    const auto shown = desktop.WaitForSummary("The engine reports an error");
    ASSERT_TRUE(shown) << desktop.Log();
    EXPECT_EQ(shown->body, "the engine refuses this panel: another panel is connected");
    // Ten more tries, two seconds: a notice each second would have come by then.
    ASSERT_TRUE(WaitFor([&] { return engine.Connections() >= 11; }));
    EXPECT_EQ(FromUs(desktop).size(), 1u);
}

} // namespace
} // namespace vor::test
