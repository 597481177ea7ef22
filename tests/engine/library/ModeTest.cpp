// The library with VORANDEL_ENGINE naming no engine (a misspelt "paper"): it neither trades on
// paper nor bridges, its engine is not shared, and the journal says why.
#include "engine/LibraryFuncs.h"
#include "tests/engine/bridge/Observe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

TEST(LibraryMode, AnEngineOfNoKnownNameDoesNothingAndSaysWhy) {
    const char* journal = std::getenv("VORANDEL_ENGINE_JOURNAL");
    ASSERT_TRUE(journal) << "ctest sets the journal";
    std::remove(journal); // the library opens it at its first call, below

    EXPECT_EQ(_Shared(), 0);
    _ResetAction();
    _SetLotSize(0.1);
    _SetBuy(1);
    _SetBreakeven(5);
    EXPECT_EQ(_TotalPositions(), 0);
    EXPECT_EQ(_MaxPositions(), 0);
    EXPECT_EQ(_PositionTicket(1), 0);
    EXPECT_EQ(_Digits(), 0);
    EXPECT_EQ(_Shared(), 0);
    const std::string text = vor::test::ReadText(journal);
    EXPECT_EQ(vor::test::CountOf(text, "VORANDEL_ENGINE=\"papr\" names no engine (\"paper\" or "
                                       "\"bridge\"): the library does nothing"),
              1u)
        << text;
}

} // namespace
