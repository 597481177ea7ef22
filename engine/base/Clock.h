// The time an engine runs on: injected, so that a test moves it by hand.
#pragma once

#include <cstdint>
#include <limits>

namespace vor::engine {

// A time that never comes: what an engine's next wake-up is when it has no timed work.
inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// Milliseconds; nowMs() is monotonic and drives the engine, wallMs() only stamps the journal.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
    virtual std::int64_t wallMs() const = 0;
};

// The real clock: steady time for the engine, the system's time for the journal.
class SteadyClock final : public Clock {
  public:
    std::int64_t nowMs() const override;
    std::int64_t wallMs() const override;
};

} // namespace vor::engine
