// SPDX-License-Identifier: MIT
#include "app/window/DisplayCheck.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The check's own connection, kept open until the application has connected: an X server
// with no other client resets itself when its last client leaves (Xvfb does by default), and a
// connection made while it resets is refused.
struct DisplayProbe {
    void* library = nullptr;
    void* connection = nullptr;
    void (*disconnect)(void*) = nullptr;

    void Release() {
        if (connection && disconnect)
            disconnect(connection);
        if (library)
            ::dlclose(library);
        *this = {};
    }
};
DisplayProbe probe;

// Whether an X server answers on display. libxcb is what Qt's own X platform uses, so it is
// there wherever the panel could show on X; loaded here so the program does not link it.
bool XServerAnswers(const std::string& display) {
    probe.Release();
    probe.library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!probe.library)
        return true; // cannot tell: let Qt try and say
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(probe.library, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(probe.library, "xcb_connection_has_error"));
    probe.disconnect = reinterpret_cast<void (*)(void*)>(::dlsym(probe.library, "xcb_disconnect"));
    if (!connect || !hasError || !probe.disconnect) {
        probe.Release();
        return true;
    }
    probe.connection = connect(display.c_str(), nullptr);
    const bool answers = hasError(probe.connection) == 0;
    if (!answers)
        probe.Release(); // also frees a connection in error
    return answers;
}

const char* const Instead = "; use the command line instead (tolvik status, tolvik on N), or run "
                            "the panel without a window (tolvik serve)";

// What Qt said while the guard held its messages back.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
QtMessageHandler passOn = nullptr;
std::vector<HeldMessage> held;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        held.push_back({type, context.category ? context.category : "", text});
        return;
    }
    // The last warning names the plugin or display; the fatal text itself is generic.
    const QString reason = held.empty() ? text : held.back().text;
    std::fprintf(stderr, "tolvik: the display could not be used (%s)%s\n",
                 reason.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData(), Instead);
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

DisplayStartGuard::DisplayStartGuard() {
    held.clear();
    passOn = qInstallMessageHandler(HoldMessage);
}

DisplayStartGuard::~DisplayStartGuard() {
    probe.Release(); // the application holds a connection of its own by now
    qInstallMessageHandler(passOn);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        if (passOn)
            passOn(message.type, context, message.text);
    }
    held.clear();
}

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
