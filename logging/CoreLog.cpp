// SPDX-License-Identifier: MIT
#include "logging/CoreLog.h"

#include <atomic>

namespace tolvik {

namespace {

// The serial layer may log from a thread of its own one day; the hook is read atomically.
std::atomic<LogHandler> handler{nullptr};

} // namespace

LogHandler SetLogHandler(LogHandler next) {
    return handler.exchange(next);
}

void Log(LogLayer layer, LogLevel level, std::string_view message) noexcept {
    const LogHandler current = handler.load();
    if (!current)
        return;
    try {
        current(layer, level, message);
    } catch (...) {
        // A message that cannot be logged must not change what the program does.
    }
}

} // namespace tolvik
