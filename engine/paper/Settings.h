// The reference engine's settings, read from VORANDEL_ENGINE_* environment variables.
#pragma once

#include "engine/base/Environment.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vor::sim {

struct Settings {
    std::uint64_t seed = 1;
    bool seedGiven = false; // false: the runtime picks a seed and journals it
    std::int32_t digits = 5;
    std::int32_t latencyMs = 150;
    std::int32_t barSeconds = 60;
    std::int32_t maxPositions = 20;
    std::int32_t maxOrders = 20;
    bool shared = true;
};

// A malformed or out-of-range value leaves the default and adds a warning.
Settings readSettings(const engine::EnvLookup& env, std::vector<std::string>& warnings);

// A seed from the time and the process, for a run whose settings name none.
std::uint64_t freshSeed();

// The journal's first line: every setting in use, the seed included, so any run can be
// replayed; journalTo says where the journal goes.
std::string startLine(const Settings& s, const std::string& journalTo);

} // namespace vor::sim
