// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// Where a switch came from, as the switching log names it. A new face adds its own.
enum class SwitchSource { Key, Button, Bus, Pulse, Replay };

// "key", "button", "bus", "pulse", "replay"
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
    }
    return "unknown";
}

} // namespace tolvik
