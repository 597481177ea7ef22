// How an engine's journal and views write numbers.
#pragma once

#include <cstdint>
#include <string>

namespace vor::engine {

// "1.10002" at five digits; "none" for 0, the stop levels' "no level".
std::string formatPrice(std::int64_t points, std::int32_t digits);
// A lot or a value as the panel sent it: "0.1", "1.1005" (ten significant digits at most).
std::string formatNumber(double value);
// "+5", "-3", "0": a profit as the journal and the view write it.
std::string formatSigned(double value);

} // namespace vor::engine
