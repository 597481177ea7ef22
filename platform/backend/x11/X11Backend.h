#pragma once
// The X11 backend: top-level windows on an X server through Xlib.
#include "platform/backend/Backend.h"

#include <memory>
#include <string>

namespace vor {

// Connects to the display named by $DISPLAY. Returns null and fills error when there is
// no display to connect to.
std::unique_ptr<Backend> CreateX11Backend(std::string& error);

} // namespace vor
