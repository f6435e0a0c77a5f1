// SPDX-License-Identifier: MIT
#pragma once

#include "relays/RelayBank.h"

#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

namespace tolvik {

// When each relay's pulse returns: a precise timer per relay, made at its first pulse, and the
// time it was set for, which the faces show. Which relays are in a pulse is the panel's state;
// this only keeps the time.
class PulseSchedule {
public:
    // `due` runs on this thread when a relay's return falls due.
    explicit PulseSchedule(std::function<void(int relay)> due);

    // (Re)starts the relay's return `after` from now.
    void Arm(int relay, std::chrono::milliseconds after);
    // The relay's return is not to come (it went out, or the pulse ended otherwise).
    void Cancel(int relay);
    // When the relay's return was last set for.
    std::chrono::system_clock::time_point ReturnAt(int relay) const;

private:
    std::function<void(int relay)> due_;
    std::array<std::unique_ptr<QTimer>, RelayCount + 1> timers_;
    std::array<std::chrono::system_clock::time_point, RelayCount + 1> returns_{};
};

} // namespace tolvik
