// SPDX-License-Identifier: MIT
#include "app/window/DisplayCheck.h"

#include <cstdlib>
#include <dlfcn.h>

namespace tolvik {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether an X server answers on display. libxcb is what Qt's own X platform uses, so it is
// there wherever the panel could show on X; loaded here so the program does not link it.
bool XServerAnswers(const std::string& display) {
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return true; // cannot tell: let Qt try and say
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool answers = true;
    if (connect && hasError && disconnect) {
        void* connection = connect(display.c_str(), nullptr);
        answers = hasError(connection) == 0;
        disconnect(connection); // also frees a connection in error
    }
    ::dlclose(xcb);
    return answers;
}

const char* const Instead = "; use the command line instead (tolvik status, tolvik on N), or run "
                            "the panel without a window (tolvik serve)";

} // namespace

std::optional<std::string> NoDisplayReason() {
    const std::string platform = Environment("QT_QPA_PLATFORM");
    if (!platform.empty() && platform != "xcb")
        return std::nullopt; // a platform chosen on purpose (offscreen, wayland, vnc) says for
                             // itself
    const std::string display = Environment("DISPLAY");
    if (display.empty()) {
        if (platform.empty() && !Environment("WAYLAND_DISPLAY").empty())
            return std::nullopt;
        return std::string("tolvik: no display to show the panel on (DISPLAY and "
                           "WAYLAND_DISPLAY are not set)") +
               Instead;
    }
    if (!XServerAnswers(display))
        return "tolvik: cannot reach the X display \"" + display +
               "\" (DISPLAY) to show the panel" + Instead;
    return std::nullopt;
}

} // namespace tolvik
