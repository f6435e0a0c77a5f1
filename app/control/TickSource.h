// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace tolvik {

// Where Timer2's ticks come from: a one-second QTimer in the program; tests tick by hand.
class TickSource {
public:
    virtual ~TickSource() = default;
    // Calls tick on every tick from now on, on the user-interface thread.
    virtual void Start(std::function<void()> tick) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// Ticks once a second, through a QTimer owned by parent.
std::unique_ptr<TickSource> OneSecondTimer(QObject* parent);

} // namespace tolvik
