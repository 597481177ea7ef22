// Which engine libVorandel.so is: the paper engine in this process, a bridge to an engine
// process, or none, chosen once from VORANDEL_ENGINE at the library's first call.
#pragma once

#include "engine/bridge/Bridge.h"

#include <cstdint>

namespace vor::library {

enum class LibraryMode : std::uint8_t { Paper, Bridge, Off };

// Unset, empty or "paper": Paper; "bridge": Bridge; anything else Off, so that a misspelt
// value never trades on paper unnoticed.
LibraryMode modeNamed(const char* value);

// The mode, chosen at the first call and fixed from then on. Choosing Bridge starts the
// bridge; choosing Off journals why the library does nothing.
LibraryMode libraryMode() noexcept;

// The library's bridge: nullptr outside bridge mode and once the library is torn down.
bridge::Bridge* libraryBridge() noexcept;

} // namespace vor::library
