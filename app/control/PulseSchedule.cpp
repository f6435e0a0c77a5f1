// SPDX-License-Identifier: MIT
#include "app/control/PulseSchedule.h"

#include <cstddef>
#include <utility>

namespace tolvik {

// Keeps one single-shot timer and one return time per relay, both indexed by the relay's number.
// Arm sets the two together, and the timer hands that number to `due_` when it runs out. Cancel
// stops the timer but leaves the time, so ReturnAt alone does not tell whether a return is
// pending.
PulseSchedule::PulseSchedule(std::function<void(int relay)> due) : due_(std::move(due)) {}

void PulseSchedule::Arm(int relay, std::chrono::milliseconds after) {
    std::unique_ptr<QTimer>& timer = timers_.at(static_cast<std::size_t>(relay));
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // Made once per relay: arming again restarts this timer, and a second connection would run
        // `due_` twice.
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                         [this, relay] { due_(relay); });
    }
    // Wall-clock time, for showing; the timer counts `after` by itself and does not read it.
    returns_.at(static_cast<std::size_t>(relay)) = std::chrono::system_clock::now() + after;
    timer->start(after);
}

void PulseSchedule::Cancel(int relay) {
    if (const std::unique_ptr<QTimer>& timer = timers_.at(static_cast<std::size_t>(relay)))
        timer->stop();
}

std::chrono::system_clock::time_point PulseSchedule::ReturnAt(int relay) const {
    return returns_.at(static_cast<std::size_t>(relay));
}

} // namespace tolvik
