#pragma once
// Internal to the ui layer: the backend if one is set, without throwing.
#include "platform/backend/Backend.h"

namespace vor {
Backend* CurrentBackendOrNull();
}
