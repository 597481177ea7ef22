// The engine's journal file.
#include "engine/base/Journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::engine {
namespace {

// Tests the engine's journal: formatEntry turns one entry into one UTC-stamped line, and
// JournalSink, given a named place, creates the file private, appends to it across sinks and
// refuses a symbolic link. The JournalFile fixture gives each run a fresh folder and removes it
// afterwards.
TEST(EngineJournal, LineHasUtcTimeTicketAndOneLineOfText) {
    // The newline in the text becomes a space, so each entry stays one line; 123 ms shows as .123.
    EXPECT_EQ(formatEntry({1'700'000'000'123, 42, "position opened\nsecond"}),
              "2023-11-14T22:13:20.123Z ticket 42: position opened second\n");
    // A ticket of 0 is written as a dash.
    EXPECT_EQ(formatEntry({0, 0, "bar 1"}), "1970-01-01T00:00:00.000Z ticket -: bar 1\n");
}

class JournalFile : public testing::Test {
  protected:
    void SetUp() override {
        // Named by the process id, so runs of the tests in parallel do not share a folder.
        dir = std::filesystem::temp_directory_path() /
              ("vorandel-journal-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path dir;
};

TEST_F(JournalFile, CreatedPrivateAndAppended) {
    auto path = dir / "engine.log";
    {
        JournalSink sink(JournalPlace::named(path.string()));
        EXPECT_TRUE(sink.error().empty());
        sink.write({{0, 1, "first"}});
    }
    {
        JournalSink sink(JournalPlace::named(path.string()));
        sink.write({{0, 2, "second"}});
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking drops the file-type bits, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = slurp(path);
    EXPECT_NE(text.find("ticket 1: first\n"), std::string::npos);
    EXPECT_NE(text.find("ticket 2: second\n"), std::string::npos);
}

TEST_F(JournalFile, ASymbolicLinkIsRefusedAndTheJournalGoesToStandardError) {
    auto target = dir / "elsewhere";
    auto link = dir / "engine.log";
    std::ofstream(target) << "keep\n";
    std::filesystem::create_symlink(target, link);
    JournalSink sink(JournalPlace::named(link.string()));
    EXPECT_FALSE(sink.toFile());
    EXPECT_NE(sink.error().find("cannot open journal"), std::string::npos);
    // The link was not followed: its target keeps its content.
    EXPECT_EQ(slurp(target), "keep\n");
}

} // namespace
} // namespace vor::engine
