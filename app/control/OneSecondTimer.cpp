// SPDX-License-Identifier: MIT
#include "app/control/TickSource.h"

#include <QTimer>
#include <utility>

namespace tolvik {

namespace {

// Calls a tick function every second from a Qt timer, which belongs to the given parent object and
// not to the tick source.
class QtTickSource : public TickSource {
public:
    explicit QtTickSource(QObject* parent) : timer_(new QTimer(parent)) {
        timer_->setObjectName(QStringLiteral("Timer2"));
        timer_->setInterval(1000);
    }
    void Start(std::function<void()> tick) override {
        // Drops the tick of an earlier Start; without this, a second Start would leave both
        // functions running at each timeout.
        QObject::disconnect(timer_, &QTimer::timeout, nullptr, nullptr);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(tick));
        timer_->start();
    }
    void Stop() override { timer_->stop(); }
    bool Active() const override { return timer_->isActive(); }

private:
    QTimer* timer_; // owned by the parent, so it dies with the window
};

} // namespace

std::unique_ptr<TickSource> OneSecondTimer(QObject* parent) {
    return std::make_unique<QtTickSource>(parent);
}

} // namespace tolvik
