// SPDX-License-Identifier: MIT
#include "app/cli/SdBus.h"

#include "app/process/LateLibrary.h"

#include <type_traits>

namespace tolvik {

namespace {

// Looks up the sd-bus functions by name in libsystemd at run time and hands them out as one table.
// Open fills the table together with a reason, and OpenSdBus keeps that result in a static, so
// callers share one table for the life of the process. They get it only while the reason is empty.
struct Opened {
    SdBus functions;
    std::string why; // empty when every function was found
};

Opened Open() {
    Opened opened;
    LateLibrary library("libsystemd.so.0");
    SdBus& f = opened.functions;
    bool complete = library.Loaded();
    const auto find = [&](auto& function, const char* symbol) {
        using Function = std::remove_reference_t<decltype(function)>;
        function = library.Find<Function>(symbol);
        // One missing symbol makes the whole table unusable, so a caller that gets the table need
        // not check single functions for null.
        complete = complete && function != nullptr;
    };
    find(f.bus_new, "sd_bus_new");
    find(f.set_address, "sd_bus_set_address");
    find(f.set_bus_client, "sd_bus_set_bus_client");
    find(f.start, "sd_bus_start");
    find(f.is_ready, "sd_bus_is_ready");
    find(f.process, "sd_bus_process");
    find(f.wait, "sd_bus_wait");
    find(f.close_unref, "sd_bus_close_unref");
    find(f.call_async, "sd_bus_call_async");
    find(f.slot_unref, "sd_bus_slot_unref");
    find(f.message_new_method_call, "sd_bus_message_new_method_call");
    find(f.message_append_basic, "sd_bus_message_append_basic");
    find(f.message_unref, "sd_bus_message_unref");
    find(f.message_is_method_error, "sd_bus_message_is_method_error");
    find(f.message_get_error, "sd_bus_message_get_error");
    find(f.message_peek_type, "sd_bus_message_peek_type");
    find(f.message_read_basic, "sd_bus_message_read_basic");
    find(f.message_enter_container, "sd_bus_message_enter_container");
    find(f.message_exit_container, "sd_bus_message_exit_container");
    find(f.message_at_end, "sd_bus_message_at_end");
    if (!complete)
        opened.why = "the bus library could not be used (" + library.Failure() +
                     "); install the package libsystemd0";
    return opened;
}

} // namespace

const SdBus* OpenSdBus(std::string& why) {
    // Runs Open on the first call only. A failure is kept as well: installing the package helps
    // the next process, not this one.
    static const Opened opened = Open();
    why = opened.why;
    return why.empty() ? &opened.functions : nullptr;
}

} // namespace tolvik
