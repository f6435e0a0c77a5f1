// SPDX-License-Identifier: MIT
#pragma once

#include <mosquitto.h>
#include <string>

namespace tolvik {

// The functions of libmosquitto the client calls, from the library opened at the first broker
// rather than linked: a panel without one never loads it, nor OpenSSL behind it.
struct Mosquitto {
    decltype(&::mosquitto_lib_init) lib_init = nullptr;
    decltype(&::mosquitto_new) create = nullptr;
    decltype(&::mosquitto_destroy) destroy = nullptr;
    decltype(&::mosquitto_threaded_set) threaded_set = nullptr;
    decltype(&::mosquitto_int_option) int_option = nullptr;
    decltype(&::mosquitto_connect_callback_set) connect_callback_set = nullptr;
    decltype(&::mosquitto_message_callback_set) message_callback_set = nullptr;
    decltype(&::mosquitto_publish_callback_set) publish_callback_set = nullptr;
    decltype(&::mosquitto_subscribe_callback_set) subscribe_callback_set = nullptr;
    decltype(&::mosquitto_log_callback_set) log_callback_set = nullptr;
    decltype(&::mosquitto_will_set) will_set = nullptr;
    decltype(&::mosquitto_username_pw_set) username_pw_set = nullptr;
    decltype(&::mosquitto_tls_set) tls_set = nullptr;
    decltype(&::mosquitto_tls_insecure_set) tls_insecure_set = nullptr;
    decltype(&::mosquitto_connect_async) connect_async = nullptr;
    decltype(&::mosquitto_reconnect_async) reconnect_async = nullptr;
    decltype(&::mosquitto_loop) loop = nullptr;
    decltype(&::mosquitto_socket) socket = nullptr;
    decltype(&::mosquitto_disconnect) disconnect = nullptr;
    decltype(&::mosquitto_subscribe) subscribe = nullptr;
    decltype(&::mosquitto_publish) publish = nullptr;
    decltype(&::mosquitto_connack_string) connack_string = nullptr;
    decltype(&::mosquitto_strerror) strerror = nullptr;
};

// Opens `library` (once per process for each name) and initialises it; null, with `why` set to
// what the user should be told, when it is missing or lacks a function.
const Mosquitto* OpenMosquitto(const std::string& library, std::string& why);

} // namespace tolvik
