// SPDX-License-Identifier: MIT
#include "app/mqtt/Mosquitto.h"

#include "app/process/LateLibrary.h"

#include <map>
#include <mutex>
#include <type_traits>

namespace tolvik {

namespace {

// Result of one attempt to open a library, kept for the life of the process. A non-empty why marks
// the table as unusable, even if some of its pointers were found.
struct Opened {
    Mosquitto functions;
    std::string why; // empty when every function was found
};

Opened Open(const std::string& name) {
    Opened opened;
    LateLibrary library(name.c_str());
    Mosquitto& f = opened.functions;
    bool complete = library.Loaded();
    // The type of the field passed in picks the signature to look up, so each pointer keeps the
    // type mosquitto.h declares. One missing symbol leaves complete false for good, whatever later
    // lookups find.
    const auto find = [&](auto& function, const char* symbol) {
        using Function = std::remove_reference_t<decltype(function)>;
        function = library.Find<Function>(symbol);
        complete = complete && function != nullptr;
    };
    find(f.lib_init, "mosquitto_lib_init");
    find(f.create, "mosquitto_new");
    find(f.destroy, "mosquitto_destroy");
    find(f.threaded_set, "mosquitto_threaded_set");
    find(f.int_option, "mosquitto_int_option");
    find(f.connect_callback_set, "mosquitto_connect_callback_set");
    find(f.message_callback_set, "mosquitto_message_callback_set");
    find(f.publish_callback_set, "mosquitto_publish_callback_set");
    find(f.subscribe_callback_set, "mosquitto_subscribe_callback_set");
    find(f.log_callback_set, "mosquitto_log_callback_set");
    find(f.will_set, "mosquitto_will_set");
    find(f.username_pw_set, "mosquitto_username_pw_set");
    find(f.tls_set, "mosquitto_tls_set");
    find(f.tls_insecure_set, "mosquitto_tls_insecure_set");
    find(f.connect_async, "mosquitto_connect_async");
    find(f.reconnect_async, "mosquitto_reconnect_async");
    find(f.loop, "mosquitto_loop");
    find(f.socket, "mosquitto_socket");
    find(f.disconnect, "mosquitto_disconnect");
    find(f.subscribe, "mosquitto_subscribe");
    find(f.publish, "mosquitto_publish");
    find(f.connack_string, "mosquitto_connack_string");
    find(f.strerror, "mosquitto_strerror");
    if (!complete) {
        opened.why = "the MQTT library could not be used (";
        opened.why += library.Failure();
        opened.why += "); install the package libmosquitto1";
        return opened;
    }
    // Only reached with a full table: the pointer called here could otherwise be null.
    f.lib_init();
    return opened;
}

} // namespace

const Mosquitto* OpenMosquitto(const std::string& library, std::string& why) {
    // Held through the load as well, so two threads asking for the same name cannot both open and
    // initialise it.
    static std::mutex mutex;
    // Callers keep pointers into this map; std::map leaves its elements in place when others are
    // added.
    static std::map<std::string, Opened> opened;
    const std::lock_guard lock(mutex);
    auto found = opened.find(library);
    // A failure is stored too: a library installed later is not noticed until the process
    // restarts.
    if (found == opened.end())
        found = opened.emplace(library, Open(library)).first;
    why = found->second.why;
    return why.empty() ? &found->second.functions : nullptr;
}

} // namespace tolvik
