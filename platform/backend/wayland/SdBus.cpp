#include "platform/backend/wayland/SdBus.h"

#include <dlfcn.h>

namespace vor::wayland {

namespace {

SdBusLibrary* Load() {
    // Kept for the life of the process, as a linked library would be.
    void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static SdBusLibrary library;
#define VORANDEL_SD_BUS_LOAD(name)                                                                 \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name));               \
    if (!library.name) return nullptr;
    VORANDEL_SD_BUS_FUNCTIONS(VORANDEL_SD_BUS_LOAD)
#undef VORANDEL_SD_BUS_LOAD
    return &library;
}

} // namespace

const SdBusLibrary* SdBus() {
    static const SdBusLibrary* const library = Load();
    return library;
}

} // namespace vor::wayland
