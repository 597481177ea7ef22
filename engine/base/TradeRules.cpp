/*
 * Applies the panel's command rules in integer points: prices are scaled by 10^digits and rounded,
 * stop levels are taken over the current ones and then checked against a reference price, and
 * breakeven compares a position's profit in points with the setting. Refusals come back as text,
 * "" meaning none.
 */
#include "engine/base/TradeRules.h"

#include <algorithm>
#include <cmath>

namespace vor::engine {
namespace {

// Below 2^53, so every whole number of points up to it is exact in a double.
constexpr double kMaxScaledPrice = 1e15; // keeps points far inside int64

} // namespace

bool usableLot(const std::optional<double>& lot) {
    return lot && std::isfinite(*lot) && *lot > 0;
}

std::optional<std::int64_t> toPoints(double price, std::int32_t digits) {
    if (!std::isfinite(price) || price <= 0) return std::nullopt;
    const double scaled = price * std::pow(10.0, digits);
    // Written as a negated less-than so that an infinite or NaN product is refused too.
    if (!(scaled < kMaxScaledPrice)) return std::nullopt;
    const auto points = static_cast<std::int64_t>(std::llround(scaled));
    // At five digits, 0.000004 scales to 0.4 and rounds to 0.
    if (points <= 0) return std::nullopt; // finer than one point
    return points;
}

std::string takeStopLevels(const Command& c, std::int32_t digits, std::int64_t& sl,
                           std::int64_t& tp) {
    // False only for a nonzero value toPoints refuses; the level is then left as it was.
    auto take = [&](const std::optional<double>& value, std::int64_t& level) {
        if (!value) return true;
        if (*value == 0) {
            level = 0;
            return true;
        }
        const auto points = toPoints(*value, digits);
        if (points) level = *points;
        return points.has_value();
    };
    if (!take(c.stopLoss, sl)) return "the stop loss is not 0 or a positive finite number";
    if (!take(c.takeProfit, tp)) return "the take profit is not 0 or a positive finite number";
    return {};
}

std::string stopLevelsFault(bool buy, std::int64_t reference, std::int64_t sl, std::int64_t tp) {
    // Equal to the reference is refused too: a buy at 110002 with a stop loss of 110002 fails.
    if (sl != 0 && (buy ? sl >= reference : sl <= reference))
        return buy ? "the stop loss is not below the price"
                   : "the stop loss is not above the price";
    if (tp != 0 && (buy ? tp <= reference : tp >= reference))
        return buy ? "the take profit is not above the price"
                   : "the take profit is not below the price";
    return {};
}

bool restsAsLimit(bool buy, std::int64_t points, std::int64_t bid, std::int64_t ask) {
    return buy ? points < ask : points > bid;
}

std::string limitReached(std::int32_t max, const char* what) {
    return "the maximum of " + std::to_string(max) + " " + what + " is reached";
}

std::int64_t profitPoints(bool buy, std::int64_t open, std::int64_t closeAt) {
    return buy ? closeAt - open : open - closeAt;
}

Breakeven breakevenStep(bool buy, std::int64_t open, std::int64_t closeAt, std::int64_t stopLoss,
                        std::int32_t points) {
    // Zero or fewer points means breakeven is off. A buy opened at 110000 with closeAt 110030
    // reaches a setting of 30.
    if (points <= 0 || profitPoints(buy, open, closeAt) < points) return Breakeven::NotYet;
    const bool safe = stopLoss != 0 && (buy ? stopLoss >= open : stopLoss <= open);
    return safe ? Breakeven::AlreadySafe : Breakeven::MoveStopLoss;
}

std::int64_t ticketFloor(std::int64_t wallMs) {
    constexpr std::int64_t kEpochMs = 1'735'689'600'000; // 2025-01-01T00:00:00Z
    constexpr std::int64_t kTicketMs = 100;
    // One second after 2025 began gives 10; a clock set earlier still gives 1, so a floor is never
    // below 1.
    return std::max<std::int64_t>((wallMs - kEpochMs) / kTicketMs, 1);
}

bool setBreakevenPoints(std::int32_t& current, std::int32_t points, Journal& journal) {
    if (points < 0) {
        journal.notePanel(0, "breakeven of " + std::to_string(points) + " points is negative: off");
        points = 0;
    }
    // A negative value becomes 0, so when breakeven was already off only the "negative" line is
    // journalled.
    if (points == current) return false;
    current = points;
    journal.notePanel(0, points == 0 ? std::string("breakeven: off")
                                     : "breakeven: " + std::to_string(points) + " points");
    return true;
}

} // namespace vor::engine
