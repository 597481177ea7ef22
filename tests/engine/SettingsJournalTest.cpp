// The engine's settings from the environment and its journal file.
#include "simengine/Journal.h"
#include "simengine/Settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::sim {
namespace {

// Adapts a map to the lookup readSettings takes; a name missing from the map yields nullptr, so an
// unset variable stays distinct from an empty one.
Settings read(const std::map<std::string, std::string>& env, std::vector<std::string>& warnings) {
    return readSettings(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        warnings);
}

TEST(EngineSettings, DefaultsWithoutEnvironment) {
    std::vector<std::string> w;
    Settings s = read({}, w);
    EXPECT_TRUE(w.empty());
    EXPECT_FALSE(s.seedGiven);
    EXPECT_EQ(s.digits, 5);
    EXPECT_EQ(s.latencyMs, 150);
    EXPECT_EQ(s.barSeconds, 60);
    EXPECT_EQ(s.maxPositions, 20);
    EXPECT_EQ(s.maxOrders, 20);
    EXPECT_TRUE(s.shared);
}

TEST(EngineSettings, WellFormedValuesAreTaken) {
    std::vector<std::string> w;
    // The seed is the largest 64-bit unsigned value, so the whole range parses. Latency 0 and max
    // positions 0 are accepted, and "Off" turns sharing off.
    Settings s = read({{"VORANDEL_ENGINE_SEED", "18446744073709551615"},
                       {"VORANDEL_ENGINE_DIGITS", "3"},
                       {"VORANDEL_ENGINE_LATENCY_MS", "0"},
                       {"VORANDEL_ENGINE_BAR_SECONDS", "5"},
                       {"VORANDEL_ENGINE_MAX_POSITIONS", "0"},
                       {"VORANDEL_ENGINE_MAX_ORDERS", "100"},
                       {"VORANDEL_ENGINE_SHARED", "Off"}},
                      w);
    EXPECT_TRUE(w.empty());
    EXPECT_TRUE(s.seedGiven);
    EXPECT_EQ(s.seed, 18446744073709551615ull);
    EXPECT_EQ(s.digits, 3);
    EXPECT_EQ(s.latencyMs, 0);
    EXPECT_EQ(s.barSeconds, 5);
    EXPECT_EQ(s.maxPositions, 0);
    EXPECT_EQ(s.maxOrders, 100);
    EXPECT_FALSE(s.shared);
}

TEST(EngineSettings, AMalformedValueWarnsAndKeepsTheDefault) {
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"VORANDEL_ENGINE_SEED", "-1"},
        {"VORANDEL_ENGINE_SEED", "12x"},
        {"VORANDEL_ENGINE_DIGITS", "9"},
        {"VORANDEL_ENGINE_DIGITS", "-1"},
        {"VORANDEL_ENGINE_DIGITS", " 5"},
        {"VORANDEL_ENGINE_LATENCY_MS", "1.5"},
        {"VORANDEL_ENGINE_LATENCY_MS", "99999999999"},
        {"VORANDEL_ENGINE_BAR_SECONDS", "0"},
        {"VORANDEL_ENGINE_MAX_POSITIONS", "101"},
        {"VORANDEL_ENGINE_MAX_ORDERS", "ten"},
        {"VORANDEL_ENGINE_SHARED", "2"},
    };
    // Each case sets one variable and gets a fresh warnings vector. It must yield exactly one
    // warning that names the variable, and it must leave every setting at its default and
    // seedGiven false. Bar seconds 0 is rejected, though latency 0 was accepted above. A leading
    // space, as in " 5", is rejected, and "99999999999" is rejected too.
    for (const auto& c : cases) {
        std::vector<std::string> w;
        Settings s = read({{c.name, c.value}}, w);
        ASSERT_EQ(w.size(), 1u) << c.name << "=" << c.value;
        EXPECT_NE(w[0].find(c.name), std::string::npos) << w[0];
        // The test takes a default-constructed Settings as the defaults readSettings falls back
        // to.
        Settings d;
        EXPECT_EQ(s.digits, d.digits);
        EXPECT_EQ(s.latencyMs, d.latencyMs);
        EXPECT_EQ(s.barSeconds, d.barSeconds);
        EXPECT_EQ(s.maxPositions, d.maxPositions);
        EXPECT_EQ(s.maxOrders, d.maxOrders);
        EXPECT_EQ(s.shared, d.shared);
        EXPECT_FALSE(s.seedGiven);
    }
}

TEST(EngineJournal, LineHasUtcTimeTicketAndOneLineOfText) {
    // The last three digits of the milliseconds, 123, become the ".123" fraction. The newline in
    // the text is written as a space, so each entry stays one line.
    EXPECT_EQ(formatEntry({1'700'000'000'123, 42, "position opened\nsecond"}),
              "2023-11-14T22:13:20.123Z ticket 42: position opened second\n");
    // Ticket 0 is written as "-", and time 0 is the start of the epoch.
    EXPECT_EQ(formatEntry({0, 0, "bar 1"}), "1970-01-01T00:00:00.000Z ticket -: bar 1\n");
}

class JournalFile : public testing::Test {
  protected:
    void SetUp() override {
        // The folder name includes the process id, so test processes running at the same time get
        // separate folders.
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
        // The first of two sinks opened in turn on one path. The second appends rather than
        // truncating, so both entries remain, and the file is created with mode 0600.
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
    // The path is a symbolic link to an existing file: the sink refuses it and reports "cannot
    // open journal". The target keeps its contents.
    JournalSink sink(JournalPlace::named(link.string()));
    EXPECT_FALSE(sink.toFile());
    EXPECT_NE(sink.error().find("cannot open journal"), std::string::npos);
    EXPECT_EQ(slurp(target), "keep\n");
}

} // namespace
} // namespace vor::sim
