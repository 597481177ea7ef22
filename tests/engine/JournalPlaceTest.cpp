// Where the journal goes and how the kept journal is kept: the rule from the environment, the
// library's choice between a terminal and the kept file, the kept file's folder and its bound.
#include "simengine/Journal.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vor::sim {
namespace {

using Kind = JournalPlace::Kind;

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(JournalPlace, ComesFromTheEnvironmentAndTheTerminal) {
    struct Case {
        std::map<std::string, std::string> env;
        bool terminal;
        Kind kind;
        std::string path;
    } cases[] = {
        // A file the user names wins, terminal or not.
        {{{"VORANDEL_ENGINE_JOURNAL", "/j/e.log"}, {"HOME", "/h"}}, true, Kind::Named, "/j/e.log"},
        {{{"VORANDEL_ENGINE_JOURNAL", "/j/e.log"}}, false, Kind::Named, "/j/e.log"},
        // On a terminal somebody reads it as it comes.
        {{{"VORANDEL_ENGINE_JOURNAL", ""}, {"HOME", "/h"}}, true, Kind::StandardError, ""},
        // Else it is kept in the user's state folder.
        {{{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, false, Kind::Kept, "/s/vorandel/journal.log"},
        {{{"HOME", "/h"}}, false, Kind::Kept, "/h/.local/state/vorandel/journal.log"},
        {{{"XDG_STATE_HOME", ""}, {"HOME", "/h"}},
         false,
         Kind::Kept,
         "/h/.local/state/vorandel/journal.log"},
        // A relative XDG_STATE_HOME is no place: the variables' own rule.
        {{{"XDG_STATE_HOME", "state"}, {"HOME", "/h"}},
         false,
         Kind::Kept,
         "/h/.local/state/vorandel/journal.log"},
        {{{"XDG_STATE_HOME", "state"}, {"HOME", "h"}}, false, Kind::StandardError, ""},
        {{}, false, Kind::StandardError, ""},
    };
    for (const Case& c : cases) {
        const JournalPlace place = journalPlace(
            [&](const char* name) -> const char* {
                auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            c.terminal);
        const std::string label = testing::PrintToString(c.env) + (c.terminal ? " on a tty" : "");
        EXPECT_EQ(place.kind, c.kind) << label;
        EXPECT_EQ(place.path, c.path) << label;
        // Only the journal that found no place says why it is on standard error.
        const bool placeless = c.kind == Kind::StandardError && !c.terminal;
        EXPECT_EQ(place.fault.empty(), !placeless) << label << ": " << place.fault;
    }
}

class KeptJournal : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vorandel-kept.XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
        ::chmod(dir.c_str(), 0755); // the user nobody reaches what the tests run as nobody
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    JournalPlace Kept() const { return {Kind::Kept, dir + "/state/vorandel/journal.log", {}}; }
    static JournalEntry Line(int i) {
        char text[64];
        std::snprintf(text, sizeof text, "line %04d of the journal, padded to length", i);
        return {0, 0, text};
    }

    std::string dir;
};

TEST_F(KeptJournal, ItsFolderIsMadePrivateWithTheFoldersOnItsWay) {
    JournalSink sink(Kept());
    EXPECT_EQ(sink.error(), "");
    sink.write({Line(1)});
    EXPECT_EQ(ModeOf(dir + "/state"), 0700u);
    EXPECT_EQ(ModeOf(dir + "/state/vorandel"), 0700u);
    EXPECT_EQ(ModeOf(Kept().path), 0600u);
    EXPECT_EQ(Slurp(Kept().path), formatEntry(Line(1)));
}

TEST_F(KeptJournal, IsRotatedAtItsBoundKeepingOnePreviousFile) {
    const std::size_t lineBytes = formatEntry(Line(0)).size();
    const std::uint64_t bound = 10 * lineBytes;
    JournalSink sink(Kept(), bound);
    for (int i = 0; i < 35; ++i)
        sink.write({Line(i)});
    const std::string current = Slurp(Kept().path);
    const std::string previous = Slurp(Kept().path + ".1");
    EXPECT_FALSE(std::filesystem::exists(Kept().path + ".2"));
    // Each file holds up to the bound; together they are the newest lines, in order.
    EXPECT_LE(current.size(), bound);
    EXPECT_EQ(previous.size(), bound);
    std::string expected;
    for (int i = 20; i < 35; ++i)
        expected += formatEntry(Line(i));
    EXPECT_EQ(previous + current, expected);
}

// The library and vorandel-paper may keep the same journal: when one rotates it, the other
// goes on in the new file instead of the old one.
TEST_F(KeptJournal, AnotherWriterFollowsItsRotation) {
    const std::uint64_t bound = 3 * formatEntry(Line(0)).size();
    JournalSink first(Kept(), bound), second(Kept(), bound);
    for (int i = 0; i < 4; ++i)
        first.write({Line(i)});
    second.write({{0, 0, "from the second writer"}});
    EXPECT_EQ(CountOf(Slurp(Kept().path + ".1"), "from the second writer"), 0u);
    EXPECT_EQ(CountOf(Slurp(Kept().path), "from the second writer"), 1u);
}

// ---- the library's journal, as a process that loads it finds it ----

struct ProbeRun {
    int status = -1;
    std::string error; // what it wrote on its standard error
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

class LibraryJournal : public KeptJournal {};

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
        const std::string text = Slurp(kept);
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
} // namespace vor::sim
