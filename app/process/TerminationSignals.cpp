// SPDX-License-Identifier: MIT
#include "app/process/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tolvik {

namespace {

// The write end of the pipe the handler wakes the event loop through; a handler may do
// little more than write(2).
int wakeUp = -1;

void OnSignal(int signal) {
    const auto byte = static_cast<char>(signal);
    (void)!::write(wakeUp, &byte, 1);
}

constexpr std::array<int, 3> Ended{SIGTERM, SIGINT, SIGHUP};

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : TerminationSignals(std::function<void()>(), parent) {}

TerminationSignals::TerminationSignals(std::function<void()> onHangUp, QObject* parent)
    : QObject(parent), onHangUp_(std::move(onHangUp)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the default actions stay: the process simply ends
    wakeUp = ends[1];
    notifier_ = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Arrived(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Ended)
        ::sigaction(signal, &action, nullptr);
}

void TerminationSignals::Arrived() {
    bool end = false;
    bool hangUp = false;
    char byte = 0;
    while (::read(static_cast<int>(notifier_->socket()), &byte, 1) > 0) {
        if (byte == SIGHUP && onHangUp_)
            hangUp = true;
        else
            end = true;
    }
    if (end) {
        // Not quit(): for a window program that asks each window to close first, which runs
        // the close handler and is refused while a modal box is up. exit() ends every event
        // loop running, a box's own included, and any loop started after it returns at once.
        QCoreApplication::exit(0);
        return;
    }
    if (hangUp)
        onHangUp_(); // several hang-ups at once are one reload
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    for (int signal : Ended)
        std::signal(signal, SIG_DFL);
    ::close(static_cast<int>(notifier_->socket()));
    ::close(wakeUp);
    wakeUp = -1;
}

} // namespace tolvik
