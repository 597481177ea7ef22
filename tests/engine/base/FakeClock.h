// A clock that tests move by hand: an engine runs on it without threads or sleeping.
#pragma once

#include "engine/base/Clock.h"

namespace vor::engine {

struct FakeClock final : Clock {
    std::int64_t now = 5'000'000;
    std::int64_t nowMs() const override { return now; }
    std::int64_t wallMs() const override { return 1'800'000'000'000 + now; }
};

} // namespace vor::engine
