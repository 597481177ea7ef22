/*
 * Reads the reference engine's settings from the environment, keeping each default and adding a
 * warning when a value is malformed or out of range. Values are parsed strictly, the whole text as
 * one number, and checked against fixed ranges. freshSeed() supplies a seed when none was given,
 * and startLine() writes every setting in use as the journal's first line.
 */
#include "engine/paper/Settings.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace vor::sim {
namespace {

// from_chars must consume the whole text: "12ms" stops after "12" and is refused, as are a leading
// space or "+", and a value that overflows T gives result_out_of_range and so no value.
template <class T> std::optional<T> parseWhole(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string malformed(const char* name, std::string_view value, const std::string& expected,
                      const std::string& fallback) {
    // Example: setting VORANDEL_ENGINE_DIGITS="9" ignored: expected a whole number from 0 to 8;
    // using 5.
    return std::string("setting ") + name + "=\"" + std::string(value) + "\" ignored: expected " +
           expected + "; using " + fallback;
}

} // namespace

Settings readSettings(const engine::EnvLookup& env, std::vector<std::string>& warnings) {
    Settings s;
    // An empty variable counts as not set, as with most environment settings.
    auto lookup = [&](const char* name) -> std::optional<std::string_view> {
        const char* v = env(name);
        // Null and "" both read as unset, so an empty variable adds no warning and keeps the
        // default.
        if (v == nullptr || *v == '\0') return std::nullopt;
        return std::string_view(v);
    };
    // A value that does not parse and one outside [lo, hi] get the same warning; the fallback
    // named in it is the field's current value, which is its default.
    auto readInt = [&](const char* name, std::int32_t& field, std::int32_t lo, std::int32_t hi) {
        auto text = lookup(name);
        if (!text) return;
        auto v = parseWhole<std::int32_t>(*text);
        if (v && *v >= lo && *v <= hi) {
            field = *v;
            return;
        }
        warnings.push_back(malformed(
            name, *text, "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi),
            std::to_string(field)));
    };

    if (auto text = lookup("VORANDEL_ENGINE_SEED")) {
        // Any 64-bit value is taken, 0 included; on a malformed seed seedGiven stays false, so a
        // seed is still chosen for the run.
        if (auto v = parseWhole<std::uint64_t>(*text)) {
            s.seed = *v;
            s.seedGiven = true;
        } else {
            warnings.push_back(malformed("VORANDEL_ENGINE_SEED", *text,
                                         "a whole number from 0 to 18446744073709551615",
                                         "a seed of the engine's choice"));
        }
    }
    readInt("VORANDEL_ENGINE_DIGITS", s.digits, 0, 8);
    // The latency is capped at 60000 ms, one minute.
    readInt("VORANDEL_ENGINE_LATENCY_MS", s.latencyMs, 0, 60000);
    // barSeconds starts at 1, so a bar never has zero length.
    readInt("VORANDEL_ENGINE_BAR_SECONDS", s.barSeconds, 1, 86400);
    // The panel keeps at most 100 tickets per list.
    readInt("VORANDEL_ENGINE_MAX_POSITIONS", s.maxPositions, 0, 100);
    readInt("VORANDEL_ENGINE_MAX_ORDERS", s.maxOrders, 0, 100);
    if (auto text = lookup("VORANDEL_ENGINE_SHARED")) {
        // A word parseBool does not know keeps the default true, which the warning names as "1".
        if (auto v = engine::parseBool(*text))
            s.shared = *v;
        else
            warnings.push_back(malformed("VORANDEL_ENGINE_SHARED", *text,
                                         "1, 0, true, false, yes, no, on or off", "1"));
    }
    return s;
}

std::uint64_t freshSeed() {
    auto ns = std::chrono::system_clock::now().time_since_epoch().count();
    // The process id goes into the upper 32 bits, so two engines started at the same clock reading
    // still get different seeds.
    return static_cast<std::uint64_t>(ns) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
}

std::string startLine(const Settings& s, const std::string& journalTo) {
    // Every field but seedGiven goes in, so the line alone gives a run's settings.
    return "engine started: seed " + std::to_string(s.seed) + ", digits " +
           std::to_string(s.digits) + ", latency " + std::to_string(s.latencyMs) + " ms, bars of " +
           std::to_string(s.barSeconds) + " s, at most " + std::to_string(s.maxPositions) +
           " positions and " + std::to_string(s.maxOrders) + " orders, shared " +
           (s.shared ? "yes" : "no") + ", journal " + journalTo;
}

} // namespace vor::sim
