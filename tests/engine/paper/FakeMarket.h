// A clock that tests move by hand and a market whose path they write: the paper engine's core
// runs on them without threads or sleeping.
#pragma once

#include "engine/paper/SimCore.h"

namespace vor::sim {

struct FakeClock final : Clock {
    std::int64_t now = 5'000'000;
    std::int64_t nowMs() const override { return now; }
    std::int64_t wallMs() const override { return 1'800'000'000'000 + now; }
};

// Each tick takes the bid set here, so a test writes the market's path itself.
struct ScriptFeed final : PriceFeed {
    std::int64_t bid = SimEngine::kStartBidPoints;
    std::int64_t nextBid(std::int64_t) override { return bid; }
};

} // namespace vor::sim
