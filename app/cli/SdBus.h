// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <systemd/sd-bus.h>

namespace tolvik {

// The functions of libsystemd's sd-bus a command calls, from the library opened when a command
// first joins the bus rather than linked: every library linked is searched at each start, a
// window's too, and the D-Bus library has brought this one into the process already.
struct SdBus {
    decltype(&::sd_bus_new) bus_new = nullptr;
    decltype(&::sd_bus_set_address) set_address = nullptr;
    decltype(&::sd_bus_set_bus_client) set_bus_client = nullptr;
    decltype(&::sd_bus_start) start = nullptr;
    decltype(&::sd_bus_is_ready) is_ready = nullptr;
    decltype(&::sd_bus_process) process = nullptr;
    decltype(&::sd_bus_wait) wait = nullptr;
    decltype(&::sd_bus_close_unref) close_unref = nullptr;
    decltype(&::sd_bus_call_async) call_async = nullptr;
    decltype(&::sd_bus_slot_unref) slot_unref = nullptr;
    decltype(&::sd_bus_message_new_method_call) message_new_method_call = nullptr;
    decltype(&::sd_bus_message_append_basic) message_append_basic = nullptr;
    decltype(&::sd_bus_message_unref) message_unref = nullptr;
    decltype(&::sd_bus_message_is_method_error) message_is_method_error = nullptr;
    decltype(&::sd_bus_message_get_error) message_get_error = nullptr;
    decltype(&::sd_bus_message_peek_type) message_peek_type = nullptr;
    decltype(&::sd_bus_message_read_basic) message_read_basic = nullptr;
    decltype(&::sd_bus_message_enter_container) message_enter_container = nullptr;
    decltype(&::sd_bus_message_exit_container) message_exit_container = nullptr;
    decltype(&::sd_bus_message_at_end) message_at_end = nullptr;
};

// The library's functions, opened once a process; null, with `why` set to what the user should
// be told, when it is missing or lacks a function.
const SdBus* OpenSdBus(std::string& why);

} // namespace tolvik
