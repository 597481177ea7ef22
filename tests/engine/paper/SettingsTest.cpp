// The paper engine's settings from the environment.
#include "engine/paper/Settings.h"

#include <gtest/gtest.h>

#include <map>

namespace vor::sim {
namespace {

// Wraps readSettings with a lookup over the given map: an absent name yields nullptr, and each
// returned pointer stays valid while the map lives, which covers the whole call. Warnings are
// appended to the caller's vector.
Settings read(const std::map<std::string, std::string>& env, std::vector<std::string>& warnings) {
    return readSettings(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        warnings);
}

// With nothing set there is no warning and every field keeps its default, with no seed given.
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
    // The seed takes the largest unsigned 64-bit value, zero is accepted for latency and maximum
    // positions, and "Off" turns sharing off.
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

// The cases cover a sign, trailing junk, a leading space, a decimal, values past a range (digits
// 9, maximum positions 101, latency too large) and a zero bar length.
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
    // Each case sets only one variable, so exactly one warning must name it.
    for (const auto& c : cases) {
        std::vector<std::string> w;
        Settings s = read({{c.name, c.value}}, w);
        ASSERT_EQ(w.size(), 1u) << c.name << "=" << c.value;
        EXPECT_NE(w[0].find(c.name), std::string::npos) << w[0];
        // A default-constructed Settings is the reference, so a rejected value must leave every
        // field as it would be with nothing set.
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

} // namespace
} // namespace vor::sim
