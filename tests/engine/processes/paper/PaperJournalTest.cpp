// vorandel-paper started from a terminal: its view owns the terminal, where journal lines would
// scribble over it, so the journal is kept in the user's state folder instead.
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vor::test::ReadText;

// Reads what the terminal shows (so the view never waits for room) until cond holds.
bool ReadUntil(int master, std::string& shown, const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buf[4096];
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) shown.append(buf, std::size_t(n));
        }
    }
    return true;
}

TEST(PaperJournal, OnATerminalItIsKeptInTheStateFolder) {
    char tmpl[] = "/tmp/vorandel-paper-journal.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::string dir = tmpl;
    const std::string kept = dir + "/state/vorandel/journal.log";
    const std::string socket = dir + "/engine.sock";

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const winsize size{40, 120, 0, 0}; // the view is cut to the terminal's size
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    const std::string terminal = ::ptsname(master);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int tty = ::open(terminal.c_str(), O_RDWR);
        ::dup2(tty, 1);
        ::dup2(tty, 2);
        ::unsetenv("VORANDEL_ENGINE_JOURNAL");
        ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        ::setenv("VORANDEL_ENGINE_SOCKET", socket.c_str(), 1);
        ::execl(VORANDEL_PAPER, VORANDEL_PAPER, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    EXPECT_TRUE(ReadUntil(master, shown, [&] {
        return ReadText(kept).find("serving the engine protocol") != std::string::npos;
    })) << shown;
    ::kill(pid, SIGTERM);
    int status = 0;
    EXPECT_TRUE(ReadUntil(master, shown, [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    ::close(master);

    const std::string journal = ReadText(kept);
    EXPECT_NE(journal.find("engine started: "), std::string::npos) << journal;
    EXPECT_NE(journal.find(", journal " + kept + "\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("engine stopped by SIGTERM"), std::string::npos) << journal;
    // The terminal showed the view, which shows the journal's last lines.
    EXPECT_NE(shown.find("engine started: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("panel: waiting"), std::string::npos) << shown;
    std::filesystem::remove_all(dir);
}

} // namespace
