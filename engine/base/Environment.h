// The environment as every engine reads its settings from it: through a lookup, so that a test
// gives its own, and with one spelling of yes and no.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace vor::engine {

// Looks up one variable; returns nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// This process's environment.
EnvLookup processEnvironment();

// 1, true, yes or on is yes; 0, false, no or off is no, in any case; anything else is neither.
std::optional<bool> parseBool(std::string_view text);

} // namespace vor::engine
