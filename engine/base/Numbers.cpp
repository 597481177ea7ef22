#include "engine/base/Numbers.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace vor::engine {

std::string formatPrice(std::int64_t points, std::int32_t digits) {
    if (points == 0) return "none";
    char buf[48];
    // The settings allow 0 to 8 decimals; past 18 the scale would leave int64.
    const int decimals = std::clamp(digits, 0, 18);
    if (decimals == 0) {
        std::snprintf(buf, sizeof buf, "%" PRId64, points);
    } else {
        std::int64_t scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        std::snprintf(buf, sizeof buf, "%" PRId64 ".%0*" PRId64, points / scale, decimals,
                      points % scale);
    }
    return buf;
}

std::string formatNumber(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string formatSigned(double value) {
    // Ten significant digits hide the binary noise of lots times points (0.1 * 3).
    char buf[40];
    std::snprintf(buf, sizeof buf, value > 0 ? "+%.10g" : "%.10g", value == 0 ? 0.0 : value);
    return buf;
}

} // namespace vor::engine
