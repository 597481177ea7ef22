/*
 * Hands engines the real environment through std::getenv and reads yes/no settings: parseBool
 * lowercases its text byte by byte, then compares it with four spellings each of yes and no, so
 * "On" is yes and "" is neither.
 */
#include "engine/base/Environment.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace vor::engine {

EnvLookup processEnvironment() {
    return [](const char* name) -> const char* { return std::getenv(name); };
}

std::optional<bool> parseBool(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* yes : {"1", "true", "yes", "on"})
        if (lower == yes) return true;
    for (const char* no : {"0", "false", "no", "off"})
        if (lower == no) return false;
    return std::nullopt;
}

} // namespace vor::engine
