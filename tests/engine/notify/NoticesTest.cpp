// What the desktop is told and when, on given times: the first event at once, the rest of a
// second told together with their count, each topic on its own, bodies kept short.
#include "engine/notify/Notices.h"

#include <gtest/gtest.h>

namespace vor::notify {
namespace {

constexpr std::int64_t kWindow = Notices::kWindowMs;

TEST(Notices, TheFirstAtOnceThenTheRestOfTheirSecondAsOneWithTheirCount) {
    Notices n;
    n.refused("first", 5000);
    auto now = n.due(5000);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].summary, "Command refused");
    EXPECT_EQ(now[0].body, "first");
    for (int i = 2; i <= 10; ++i)
        n.refused("reason " + std::to_string(i), 5000 + i * 10);
    EXPECT_TRUE(n.due(5000 + kWindow - 1).empty());
    EXPECT_EQ(n.nextDueMs(), 5000 + kWindow);
    auto held = n.due(5000 + kWindow);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].summary, "10 commands refused");
    EXPECT_EQ(held[0].body, "The last: reason 10");
    EXPECT_FALSE(n.nextDueMs());
    // A refusal while the count still shows adds to it; after a quiet second one starts anew.
    n.refused("eleventh", 5000 + kWindow + 500);
    EXPECT_EQ(n.due(5000 + 2 * kWindow).at(0).summary, "11 commands refused");
    n.refused("alone", 5000 + 3 * kWindow);
    EXPECT_EQ(n.due(5000 + 3 * kWindow).at(0).summary, "Command refused");
}

TEST(Notices, EachTopicIsToldOnItsOwn) {
    Notices n;
    n.refused("r", 0);
    n.engineError("e", 0);
    n.connectionLost("the engine closed it", 0);
    auto now = n.due(0);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0].topic, Topic::Refusal);
    EXPECT_EQ(now[1].topic, Topic::Connection);
    EXPECT_TRUE(now[1].urgent);
    EXPECT_EQ(now[2].summary, "The engine reports an error");
    // Found within the second of the loss: told at its end, in the loss's place.
    n.connectionFound("paper", 300);
    n.engineError("again", 400);
    n.engineError("and again", 500);
    EXPECT_TRUE(n.due(999).empty());
    auto later = n.due(1000);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].summary, "Engine connected again");
    EXPECT_FALSE(later[0].urgent);
    EXPECT_EQ(later[1].summary, "3 errors from the engine");
    EXPECT_EQ(later[1].body, "The last: and again");
}

TEST(Notices, ALongBodyIsCutAtACharacter) {
    Notices n;
    // Two-byte characters, so that the bound falls inside one.
    std::string text = "x";
    while (text.size() < 2 * Notices::kMaxBodyBytes)
        text += "\u00e9";
    n.engineError(text, 0);
    const std::string body = n.due(0).at(0).body;
    const std::string ellipsis = "\u2026";
    ASSERT_GT(body.size(), ellipsis.size());
    EXPECT_EQ(body.substr(body.size() - ellipsis.size()), ellipsis);
    const std::string kept = body.substr(0, body.size() - ellipsis.size());
    EXPECT_LE(kept.size(), Notices::kMaxBodyBytes);
    EXPECT_EQ(kept, text.substr(0, kept.size()));
    EXPECT_NE(static_cast<unsigned char>(kept.back()), 0xC3); // no half character
}

} // namespace
} // namespace vor::notify
