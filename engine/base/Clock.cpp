/*
 * Reads the two standard clocks as whole milliseconds since their epochs: steady_clock for the
 * engine's monotonic time, system_clock for the journal's stamps.
 */
#include "engine/base/Clock.h"

#include <chrono>

namespace vor::engine {

std::int64_t SteadyClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SteadyClock::wallMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace vor::engine
