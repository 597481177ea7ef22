#pragma once
// sd-bus, the session bus's client library, loaded when the first capture asks the portal:
// on plain X11 the program never maps libsystemd and what that pulls in, so its start and its
// memory stay as they were.
#include <systemd/sd-bus.h>

namespace vor::wayland {

// The functions of sd-bus that the portal exchange uses.
#define VORANDEL_SD_BUS_FUNCTIONS(F)                                                               \
    F(sd_bus_open_user)                                                                            \
    F(sd_bus_flush_close_unref)                                                                    \
    F(sd_bus_get_fd)                                                                               \
    F(sd_bus_get_events)                                                                           \
    F(sd_bus_get_timeout)                                                                          \
    F(sd_bus_process)                                                                              \
    F(sd_bus_send)                                                                                 \
    F(sd_bus_call_async)                                                                           \
    F(sd_bus_match_signal_async)                                                                   \
    F(sd_bus_slot_unref)                                                                           \
    F(sd_bus_message_new_method_call)                                                              \
    F(sd_bus_message_set_expect_reply)                                                             \
    F(sd_bus_message_append)                                                                       \
    F(sd_bus_message_unref)                                                                        \
    F(sd_bus_message_get_error)                                                                    \
    F(sd_bus_message_get_path)                                                                     \
    F(sd_bus_message_read)                                                                         \
    F(sd_bus_message_read_basic)                                                                   \
    F(sd_bus_message_skip)                                                                         \
    F(sd_bus_message_enter_container)                                                              \
    F(sd_bus_message_exit_container)

struct SdBusLibrary {
#define VORANDEL_SD_BUS_POINTER(name) decltype(&::name) name = nullptr;
    VORANDEL_SD_BUS_FUNCTIONS(VORANDEL_SD_BUS_POINTER)
#undef VORANDEL_SD_BUS_POINTER
};

// sd-bus, loaded on the first call; null when libsystemd cannot be loaded, and then there is
// no session bus to ask.
const SdBusLibrary* SdBus();

} // namespace vor::wayland
