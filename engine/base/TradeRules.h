// The rules every engine applies to the panel's commands in the same way, whatever market it
// trades on: which lots and prices it can use, where a stop loss and a take profit may lie, how
// a pending order rests, when a list is full, and what breakeven does. Prices are integer
// points of the instrument's digits; 0 is "none" for a stop loss or a take profit.
#pragma once

#include "engine/base/Commands.h"
#include "engine/base/Journal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vor::engine {

inline constexpr const char* kUnusableLot = "the lot size is not a positive finite number";
inline constexpr const char* kUnusablePrice = "the order price is not a positive finite number";

// A lot an engine can trade: a positive finite number.
bool usableLot(const std::optional<double>& lot);

// A price in points of `digits`: none for a price that is not a positive finite number, one
// finer than a point, or one too large for the points to stay exact.
std::optional<std::int64_t> toPoints(double price, std::int32_t digits);

// The command's stop loss and take profit over the current ones, `sl` and `tp`: unchanged where
// the command set none, none where it set 0. "" or the refusal of a value that is neither 0 nor
// a usable price.
std::string takeStopLevels(const Command& c, std::int32_t digits, std::int64_t& sl,
                           std::int64_t& tp);

// A buy's stop loss lies below `reference` and its take profit above it; a sell's the other way
// round. "" or the refusal.
std::string stopLevelsFault(bool buy, std::int64_t reference, std::int64_t sl, std::int64_t tp);

// A pending order rests as a limit where the market must come to it, as a stop where it must go
// through it: a buy below the ask is a limit, at or above it a stop; a sell above the bid is a
// limit, at or below it a stop.
bool restsAsLimit(bool buy, std::int64_t points, std::int64_t bid, std::int64_t ask);

// "the maximum of 20 positions is reached"
std::string limitReached(std::int32_t max, const char* what);

// What closing at `closeAt` gains on a position opened at `open`, in points.
std::int64_t profitPoints(bool buy, std::int64_t open, std::int64_t closeAt);

// Breakeven, once per position: when the profit of closing at `closeAt` reaches `points`, the
// stop loss moves to the open price, unless it is there or better already.
enum class Breakeven : std::uint8_t { NotYet, AlreadySafe, MoveStopLoss };
Breakeven breakevenStep(bool buy, std::int64_t open, std::int64_t closeAt, std::int64_t stopLoss,
                        std::int32_t points);

// The least a new ticket may be now. Tickets are unique across runs, as a venue's are, so that a
// new run's screen captures never replace an earlier run's: a ticket is at least the number of
// tenths of a second since 2025 began, so a run started later numbers above an earlier one,
// unless that one opened more than ten a second up to its end or the clock was set back.
std::int64_t ticketFloor(std::int64_t wallMs);

// Sets the breakeven points the panel sent, journalled as a line the panel caused; a negative
// value is taken as 0 (off), and says so. True when the setting changed.
bool setBreakevenPoints(std::int32_t& current, std::int32_t points, Journal& journal);

} // namespace vor::engine
