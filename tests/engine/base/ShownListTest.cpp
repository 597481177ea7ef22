// How the library shows the panel a list that changes between two polls: a list that lost
// tickets and gained others is shown without the lost ones first, so the panel, which
// re-reads only when the count changes, sees a closing and then an opening.
#include "engine/base/ShownList.h"
#include "tests/engine/base/PollingPanel.h"

#include <gtest/gtest.h>

namespace vor::engine {
namespace {

using Tickets = ShownList::Tickets;

struct ChangeCase {
    const char* name;
    Tickets before, after;     // the engine's list the panel holds, and the one it changes to
    std::vector<Tickets> seen; // the lists the panel holds at the polls that follow
};

// clang-format off
const ChangeCase kChanges[] = {
    {"OneClosedAndOneOpened", {7}, {8}, {{}, {8}}},
    {"SeveralClosedAndOpened", {1, 2, 3}, {3, 4, 5}, {{3}, {3, 4, 5}}},
    {"AllReplacedByAsMany", {1, 2}, {3, 4}, {{}, {3, 4}}},
    {"MoreOpenedThanClosed", {7}, {8, 9}, {{}, {8, 9}}},
    {"MoreClosedThanOpened", {6, 7}, {8}, {{}, {8}}},
    {"OnlyOpened", {7}, {7, 8}, {{7, 8}}},
    {"OnlyClosed", {7, 8}, {8}, {{8}}},
    {"OnlyReordered", {7, 8}, {8, 7}, {}},
    {"TheFirstOpened", {}, {7}, {{7}}},
};
// clang-format on

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ListChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(ListChange, ShowsTheClosingsBeforeTheOpenings) {
    const ChangeCase& c = GetParam();
    ShownList list;
    PollingPanel panel(list);
    list.follow(c.before);
    panel.pollUntilSteady();

    list.follow(c.after);
    EXPECT_EQ(panel.pollUntilSteady(), c.seen);
    EXPECT_EQ(list.engine(), c.after);
}

INSTANTIATE_TEST_SUITE_P(ShownList, ListChange, testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the engine does meanwhile, every question of one re-read gets the list the timer
// saw, and what was held back follows at the next poll.
TEST(ShownList, ARereadSeesOneListWhileTheEngineChangesAgain) {
    ShownList list;
    list.follow({7});
    list.count();
    list.selectionTold(); // the panel holds 7

    list.follow({8});
    EXPECT_EQ(list.count(), 0); // the timer sees the count change
    list.follow({8, 9});
    EXPECT_EQ(list.count(), 0); // the re-read
    EXPECT_EQ(list.ticket(1), 0);
    list.follow({9});
    EXPECT_EQ(list.count(), 0);
    list.selectionTold();
    EXPECT_EQ(list.count(), 1); // the next poll
    EXPECT_EQ(list.ticket(1), 9);
}

// A selection told before the panel has read the shorter list (the trader stepping through
// the tickets between two polls) lets nothing through: the panel still holds the old list.
TEST(ShownList, ASelectionBeforeThePanelReadTheLossHoldsTheNewTicketsBack) {
    ShownList list;
    PollingPanel panel(list);
    list.follow({7});
    panel.poll();

    list.follow({8});
    list.selectionTold();
    EXPECT_EQ(panel.pollUntilSteady(), (std::vector<Tickets>{{}, {8}}));
}

// The engine changes between the panel's re-read and its selection: the panel holds what it
// read, and is shown the change in two steps from there.
TEST(ShownList, AChangeBetweenTheRereadAndTheSelectionComesInTwoSteps) {
    ShownList list;
    list.follow({7});
    ASSERT_EQ(list.count(), 1);
    ASSERT_EQ(list.ticket(1), 7);
    list.follow({8});
    list.selectionTold();

    EXPECT_EQ(list.count(), 0);
    list.selectionTold();
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.ticket(1), 8);
}

TEST(ShownList, TicketsAreOneBased) {
    ShownList list;
    list.follow({7, 8});
    for (auto [index, ticket] : {std::pair{-1, 0}, {0, 0}, {1, 7}, {2, 8}, {3, 0}})
        EXPECT_EQ(list.ticket(index), ticket) << index;
}

} // namespace
} // namespace vor::engine
