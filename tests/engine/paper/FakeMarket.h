// A market whose path tests write, for the paper engine's core on their clock
// (tests/engine/base/FakeClock.h).
#pragma once

#include "engine/paper/SimCore.h"
#include "tests/engine/base/FakeClock.h"

namespace vor::sim {

// Each tick takes the bid set here, so a test writes the market's path itself.
struct ScriptFeed final : PriceFeed {
    std::int64_t bid = SimEngine::kStartBidPoints;
    std::int64_t nextBid(std::int64_t) override { return bid; }
};

} // namespace vor::sim
