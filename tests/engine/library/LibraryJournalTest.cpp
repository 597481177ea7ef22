// The library's journal as a process that loads it finds it: on the terminal it was started
// from, else kept in the user's state folder, else on standard error with a line that says why.
#include "tests/support/TextFiles.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vor::library {
namespace {

using test::CountOf;
using test::ModeOf;
using test::ReadText;

class LibraryJournal : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vorandel-kept.XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
        ::chmod(dir.c_str(), 0755); // the user nobody reaches what the tests run as nobody
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
};

// The environment of a probe: this one's, with the journal's variables as given.
std::vector<std::string> ProbeEnvironment(const std::string& stateHome) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("VORANDEL_", 0) != 0 && entry.rfind("XDG_STATE_HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("XDG_STATE_HOME=" + stateHome);
    env.push_back("VORANDEL_NOTIFY=0");
    return env;
}

// Runs the probe (a program that starts the library's engine and ends) with its standard
// error on `errorFd`, as nobody with `unprivileged`; returns its exit status.
int RunProbe(const std::vector<std::string>& env, int errorFd, bool unprivileged) {
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    auto body = [&] {
        ::dup2(errorFd, 2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        char* argv[] = {const_cast<char*>(VORANDEL_JOURNAL_PROBE), nullptr};
        ::execve(argv[0], argv, envp.data());
        return 127;
    };
    if (unprivileged) return test::RunUnprivileged(body);
    return test::detail::RunInChild([] { return true; }, body);
}

// Everything readable from `fd` until no more comes.
std::string Drain(int fd) {
    std::string out;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

TEST_F(LibraryJournal, GoesToATerminalElseIsKept) {
    const std::string kept = dir + "/state/vorandel/journal.log";
    {
        // A pseudo-terminal stands for the terminal the panel was started from.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        EXPECT_EQ(RunProbe(ProbeEnvironment(dir + "/state"), terminal, false), 0);
        const std::string shown = Drain(master);
        ::close(terminal);
        ::close(master);
        EXPECT_EQ(CountOf(shown, "engine started"), 1u) << shown;
        EXPECT_EQ(CountOf(shown, "journal standard error"), 1u) << shown;
        EXPECT_FALSE(std::filesystem::exists(kept));
    }
    {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        EXPECT_EQ(RunProbe(ProbeEnvironment(dir + "/state"), pipeFds[1], false), 0);
        ::close(pipeFds[1]);
        EXPECT_EQ(Drain(pipeFds[0]), "");
        ::close(pipeFds[0]);
        const std::string text = ReadText(kept);
        EXPECT_EQ(CountOf(text, "engine started"), 1u) << text;
        EXPECT_EQ(CountOf(text, "journal " + kept), 1u) << text;
        EXPECT_EQ(ModeOf(dir + "/state/vorandel"), 0700u);
    }
}

TEST_F(LibraryJournal, AFolderThatCannotBeMadeLeavesItOnStandardErrorSayingWhy) {
    // Nobody may write the state folder: the user nobody (or a plain user) cannot make the
    // journal's folder in it.
    ASSERT_EQ(::mkdir((dir + "/state").c_str(), 0555), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int status = RunProbe(ProbeEnvironment(dir + "/state"), pipeFds[1], true);
    ::close(pipeFds[1]);
    const std::string error = Drain(pipeFds[0]);
    ::close(pipeFds[0]);
    if (status == test::kCannotDrop) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(CountOf(error, "cannot keep the journal: " + dir +
                                 "/state/vorandel cannot be made: Permission denied; journal "
                                 "goes to standard error\n"),
              1u)
        << error;
    EXPECT_EQ(CountOf(error, "engine started"), 1u) << error;
    EXPECT_FALSE(std::filesystem::exists(dir + "/state/vorandel"));
}

} // namespace
} // namespace vor::library
