// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tolvik {

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in the starting terminal) end the
// application's event loop instead of the process, so the window and the link are taken down
// as on any end: the port is released and its lock file removed. As when the session ends,
// no close handler runs and nothing is saved; the relay states are in the file already. A box
// on screen does not hold the end up: it is closed with the rest. A service passes
// `onHangUp`: SIGHUP then runs it (a reload) instead of ending the program.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    explicit TerminationSignals(std::function<void()> onHangUp, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void Arrived();

    std::function<void()> onHangUp_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tolvik
