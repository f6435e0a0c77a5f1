// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvik {

// Where a switch came from, as the switching log names it. A new face adds its own.
enum class SwitchSource { Key, Button, Bus, Pulse, Replay, Mqtt };

// "key", "button", "bus", "pulse", "replay", "mqtt"
constexpr const char* SourceName(SwitchSource source) {
    switch (source) {
    case SwitchSource::Key:
        return "key";
    case SwitchSource::Button:
        return "button";
    case SwitchSource::Bus:
        return "bus";
    case SwitchSource::Pulse:
        return "pulse";
    case SwitchSource::Replay:
        return "replay";
    case SwitchSource::Mqtt:
        return "mqtt";
    }
    return "unknown";
}

// Who asked for a switch: the source, and for a bus call the calling process as the bus names
// it (pid 0 when the bus would not say).
struct SwitchCaller {
    SwitchCaller(SwitchSource from = SwitchSource::Bus)
        : source(from) {} // NOLINT: a source is a caller
    SwitchSource source;
    std::uint32_t pid = 0;
    std::string process; // its name, /proc/<pid>/comm; empty when unknown

    // For a face that learns who called only after asking someone (the bus asks its daemon):
    // set, the switch goes out at once and its log record follows once `identify` calls back
    // with the pid and process name (0 and empty when it could not tell).
    using Identified = std::function<void(std::uint32_t pid, const std::string& process)>;
    std::function<void(Identified)> identify;
};

} // namespace tolvik
