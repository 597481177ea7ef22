// The scope guards undo their change however the scope is left, and nest.
#include "platform/sys/ScopeGuards.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vor {
namespace {

// TRestore sets the variable when it is built and writes back the value it saw then when it is
// destroyed. The inner guard restores 1, the outer restores 0, and the lambda shows the same when
// an exception leaves the scope.
TEST(ScopeGuards, RestoreGivesBackTheOldValueOnEveryWayOut) {
    int level = 0;
    {
        const TRestore outer(level, level + 1);
        EXPECT_EQ(level, 1);
        {
            const TRestore inner(level, level + 1);
            EXPECT_EQ(level, 2);
        }
        EXPECT_EQ(level, 1);
    }
    EXPECT_EQ(level, 0);

    std::string flag = "idle";
    auto work = [&] {
        const TRestore busy(flag, std::string("busy"));
        EXPECT_EQ(flag, "busy");
        throw std::runtime_error("cut short");
    };
    EXPECT_THROW(work(), std::runtime_error);
    EXPECT_EQ(flag, "idle");
}

// The call runs exactly once per scope, both on a normal return and on a throw: runs goes from 1
// to 2.
TEST(ScopeGuards, ScopeExitRunsItsCallOnceOnEveryWayOut) {
    int runs = 0;
    auto leave = [&](bool fail) {
        const TScopeExit atExit([&] { ++runs; });
        if (fail) throw std::runtime_error("cut short");
    };
    leave(false);
    EXPECT_EQ(runs, 1);
    EXPECT_THROW(leave(true), std::runtime_error);
    EXPECT_EQ(runs, 2);
}

} // namespace
} // namespace vor
