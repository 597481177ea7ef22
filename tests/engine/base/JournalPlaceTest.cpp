// Where the journal goes and how the kept journal is kept: the rule from the environment and
// the terminal, the kept file's folder and its bound.
#include "engine/base/Journal.h"

#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::engine {
namespace {

using test::CountOf;
using test::ModeOf;
using test::ReadText;

using Kind = JournalPlace::Kind;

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
    EXPECT_EQ(ReadText(Kept().path), formatEntry(Line(1)));
}

TEST_F(KeptJournal, IsRotatedAtItsBoundKeepingOnePreviousFile) {
    const std::size_t lineBytes = formatEntry(Line(0)).size();
    const std::uint64_t bound = 10 * lineBytes;
    JournalSink sink(Kept(), bound);
    for (int i = 0; i < 35; ++i)
        sink.write({Line(i)});
    const std::string current = ReadText(Kept().path);
    const std::string previous = ReadText(Kept().path + ".1");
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
    EXPECT_EQ(CountOf(ReadText(Kept().path + ".1"), "from the second writer"), 0u);
    EXPECT_EQ(CountOf(ReadText(Kept().path), "from the second writer"), 1u);
}

} // namespace
} // namespace vor::engine
