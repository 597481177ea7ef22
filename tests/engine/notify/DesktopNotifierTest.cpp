// The desktop notifier against a real notification daemon (dunst on a private session bus and
// X server): what it shows, how a flood and a connection's loss and return are told, that a
// daemon which stops answering holds neither the caller nor the notifier's end, and that with
// notifications off, no service or no bus nothing is shown and the caller goes on.
#include "tests/support/NotificationDesktop.h"
#include "tests/support/PipedProgram.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vor::test {
namespace {

using Env = std::map<std::string, std::string>;

// The notifier probe (NotifierProbe.cpp) in a process of its own, with `env`. Its answers are
// read as they come.
class Probe {
  public:
    explicit Probe(const Env& env) : program_(VORANDEL_NOTIFIER_PROBE, env) {}
    ~Probe() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Tells the probe lines of events; true once it answered that every call returned.
    bool Send(const std::vector<std::string>& events) {
        std::string text;
        for (const std::string& e : events)
            text += e + "\n";
        if (!program_.Write(text)) return false;
        posted_ += int(events.size());
        return WaitForLine("posted " + std::to_string(posted_));
    }
    // Ends its input; true once it let its notifier go and ended. Output() then tells what
    // else became of it.
    bool End() {
        program_.CloseInput();
        const bool said = WaitForLine("ended");
        int status = 0;
        if (::waitpid(pid_, &status, said ? 0 : WNOHANG) != pid_) {
            note_ += "[the probe is still running]\n";
            return false;
        }
        pid_ = -1;
        if (WIFSIGNALED(status))
            note_ += "[the probe was ended by signal " + std::to_string(WTERMSIG(status)) + "]\n";
        else if (WEXITSTATUS(status) != 0)
            note_ += "[the probe exited with " + std::to_string(WEXITSTATUS(status)) + "]\n";
        return said && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    bool WaitForLine(const std::string& line) { return WaitForText(line + "\n"); }
    bool WaitForText(const std::string& text) {
        return NotificationDesktop::WaitFor(
            [&] { return program_.Output().find(text) != std::string::npos; });
    }
    std::string Output() { return program_.Output() + note_; }

  private:
    PipedProgram program_;
    pid_t pid_ = program_.Pid();
    int posted_ = 0;
    std::string note_; // how the probe ended, when not as it should
};

// A program whose output the test watches for a text, ended with the test.
class Watch {
  public:
    explicit Watch(std::vector<std::string> argv) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> args;
            for (std::string& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~Watch() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool WaitFor(const std::string& text) {
        return NotificationDesktop::WaitFor([&] {
            pollfd p{out_, POLLIN, 0};
            char buf[4096];
            while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = ::read(out_, buf, sizeof buf);
                if (n <= 0) break;
                seen_.append(buf, std::size_t(n));
            }
            return seen_.find(text) != std::string::npos;
        });
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string seen_;
};

Env On(const NotificationDesktop& desktop) {
    return {{"DBUS_SESSION_BUS_ADDRESS", desktop.BusAddress()}};
}

std::vector<Shown> FromUs(const NotificationDesktop& desktop) {
    std::vector<Shown> out;
    for (const Shown& s : desktop.Notifications())
        if (s.app == "Vorandel") out.push_back(s);
    return out;
}

TEST(DesktopNotifier, ARefusalIsShownWithItsReasonUnderTheProgramsNameAndIcon) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    Probe probe(On(desktop));
    ASSERT_TRUE(probe.Send({"refused command 3 (modify position): the stop loss is not below the "
                            "price"}));
    const auto shown = desktop.WaitForSummary("Command refused");
    ASSERT_TRUE(shown) << desktop.Log();
    EXPECT_EQ(shown->app, "Vorandel");
    EXPECT_EQ(shown->icon, "vorandel");
    EXPECT_EQ(shown->urgency, "NORMAL");
    EXPECT_EQ(shown->body, "command 3 (modify position): the stop loss is not below the price");
    EXPECT_TRUE(probe.End()) << probe.Output();
    EXPECT_EQ(CountOf(probe.Output(), "journal: "), 0u) << probe.Output();
}

TEST(DesktopNotifier, AFloodOfRefusalsIsOneNoticeWithTheirCount) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    Probe probe(On(desktop));
    std::vector<std::string> flood;
    for (int i = 1; i <= 10; ++i)
        flood.push_back("refused reason " + std::to_string(i) + " <&>");
    ASSERT_TRUE(probe.Send(flood));
    const auto last = desktop.WaitForSummary("10 commands refused");
    ASSERT_TRUE(last) << desktop.Log();
    // Sent as text, never markup: a service that reads markup shows what an engine said as
    // it said it.
    EXPECT_EQ(last->body, "The last: reason 10 &lt;&amp;&gt;");
    // At most the first at once and then the count, in the place of the first.
    const std::vector<Shown> shown = FromUs(desktop);
    EXPECT_LE(shown.size(), 2u);
    for (const Shown& s : shown)
        EXPECT_EQ(s.id, last->id) << s.summary;
    desktop.Bus("dunstctl close-all");
    EXPECT_TRUE(NotificationDesktop::WaitFor(
        [&] { return desktop.Bus("dunstctl count history") == "1\n"; }));
    EXPECT_TRUE(probe.End()) << probe.Output();
}

TEST(DesktopNotifier, ALostConnectionAndItsReturnAreToldOneAfterTheOther) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    Probe probe(On(desktop));
    ASSERT_TRUE(probe.Send({"lost the engine closed it"}));
    ASSERT_TRUE(desktop.WaitForSummary("Engine connection lost")) << desktop.Log();
    ASSERT_TRUE(probe.Send({"found vorandel-paper"}));
    const auto found = desktop.WaitForSummary("Engine connected again");
    ASSERT_TRUE(found) << desktop.Log();
    const std::vector<Shown> shown = FromUs(desktop);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].summary, "Engine connection lost");
    EXPECT_EQ(shown[0].body,
              "the engine closed it. No command reaches the engine until it is back.");
    // The loss stays on the screen until the connection is back, and then gives way.
    EXPECT_EQ(shown[0].urgency, "CRITICAL");
    EXPECT_EQ(shown[1].urgency, "NORMAL");
    EXPECT_EQ(shown[1].body, "Commands go to the engine &quot;vorandel-paper&quot; again.");
    EXPECT_EQ(shown[1].id, shown[0].id);
    EXPECT_TRUE(probe.End()) << probe.Output();
}

TEST(DesktopNotifier, ADaemonThatStopsAnsweringHoldsNeitherTheCallerNorTheEnd) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    Probe probe(On(desktop));
    desktop.Freeze();
    // Every call returns while the daemon says nothing; what came meanwhile is told at once
    // when it answers again.
    ASSERT_TRUE(probe.Send({"refused a", "refused b", "refused c", "refused d", "refused e"}));
    desktop.Thaw();
    const auto shown = desktop.WaitForSummary("5 commands refused");
    ASSERT_TRUE(shown) << desktop.Log();
    EXPECT_EQ(shown->body, "The last: e");

    // A notice on its way to a daemon that stopped answering: the notifier still ends at once.
    Watch calls(
        {"dbus-monitor", "--address", desktop.BusAddress(), "type='method_call',member='Notify'"});
    ASSERT_TRUE(calls.WaitFor("member=NameAcquired")); // it listens
    desktop.Freeze();
    ASSERT_TRUE(probe.Send({"error the feed is gone"}));
    ASSERT_TRUE(calls.WaitFor("member=Notify"));
    EXPECT_TRUE(probe.End()) << probe.Output();
    desktop.Thaw();
}

TEST(DesktopNotifier, OffWithoutAServiceOrABusNothingIsShownAndTheCallerGoesOn) {
    struct Case {
        const char* name;
        bool daemon;
        Env env;         // the desktop's bus is added where the case has none
        const char* why; // what the journal says, once; nullptr: nothing
    } cases[] = {
        {"off", true, {{"VORANDEL_NOTIFY", "0"}}, nullptr},
        {"off, in other words", true, {{"VORANDEL_NOTIFY", "Off"}}, nullptr},
        {"no service", false, {}, "org.freedesktop.DBus.Error.ServiceUnknown"},
        {"no bus",
         false,
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
         "no session bus"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationDesktop desktop(c.daemon);
        ASSERT_TRUE(desktop.Ready()) << desktop.Log();
        c.env.emplace("DBUS_SESSION_BUS_ADDRESS", desktop.BusAddress());
        Probe probe(c.env);
        // Three topics, three tries.
        ASSERT_TRUE(probe.Send({"refused x", "lost y", "error z"}));
        if (c.why) {
            EXPECT_TRUE(probe.WaitForText("journal: no desktop notifications (")) << probe.Output();
        }
        EXPECT_TRUE(probe.End()) << probe.Output();
        const std::string out = probe.Output();
        EXPECT_EQ(CountOf(out, "journal: "), c.why ? 1u : 0u) << out;
        if (c.why) {
            EXPECT_EQ(CountOf(out, c.why), 1u) << out;
        }
        if (c.daemon) {
            // A notifier that is on shows its notice; the one that was off showed nothing.
            Probe on(On(desktop));
            ASSERT_TRUE(on.Send({"refused marker"}));
            ASSERT_TRUE(desktop.WaitForSummary("Command refused"));
            EXPECT_TRUE(on.End()) << on.Output();
            for (const Shown& s : desktop.Notifications())
                EXPECT_EQ(s.body, "marker");
        }
    }
}

// A session bus that goes away is a fault the journal tells: the program that posted goes on,
// and ends when it is done.
TEST(DesktopNotifier, ABusThatGoesAwayIsToldAndTheProgramGoesOn) {
    NotificationDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    Probe probe(On(desktop));
    ASSERT_TRUE(probe.Send({"refused before"}));
    ASSERT_TRUE(desktop.WaitForSummary("Command refused")) << desktop.Log();
    desktop.StopBus();
    ASSERT_TRUE(probe.Send({"error after"}));
    ASSERT_TRUE(probe.WaitForText("journal: no desktop notifications (")) << probe.Output();
    EXPECT_TRUE(probe.End()) << probe.Output();
}

// Notifications that failed work again once the service comes, and the journal says so.
TEST(DesktopNotifier, AServiceThatComesLaterIsToldAndTheJournalSaysSo) {
    NotificationDesktop desktop(false);
    ASSERT_TRUE(desktop.Ready()) << desktop.Log();
    Probe probe(On(desktop));
    ASSERT_TRUE(probe.Send({"error before"}));
    ASSERT_TRUE(probe.WaitForLine("journal: no desktop notifications (the desktop's notification "
                                  "service did not take it: GDBus.Error:org.freedesktop.DBus."
                                  "Error.ServiceUnknown: The name org.freedesktop.Notifications "
                                  "was not provided by any .service files); the journal only"))
        << probe.Output();
    ASSERT_TRUE(desktop.StartDaemon()) << desktop.Log();
    ASSERT_TRUE(probe.Send({"refused after"}));
    const auto shown = desktop.WaitForSummary("Command refused");
    ASSERT_TRUE(shown) << desktop.Log();
    EXPECT_EQ(shown->body, "after");
    EXPECT_TRUE(probe.WaitForLine("journal: desktop notifications are posted again"));
    EXPECT_TRUE(probe.End()) << probe.Output();
}

} // namespace
} // namespace vor::test
