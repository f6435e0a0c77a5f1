// SPDX-License-Identifier: MIT
// From a D-Bus method call (Toggle 1, from a second connection through a private bus daemon,
// as another program's call goes) to the command readable at the board's end of a
// pseudo-terminal. scripts/bench puts it beside a key press.
#include "app/bus/PanelBus.h"
#include "app/session/BusNames.h"
#include "bench/ArrivalClock.h"
#include "bench/BenchPanel.h"
#include "bench/WireTimes.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <benchmark/benchmark.h>
#include <thread>

namespace tolvik::bench {

namespace {

using Clock = ArrivalClock::Clock;

constexpr int Calls = 500;
// Calls come one at a time, from an idle line, as key presses do in the key bench.
constexpr auto Pause = std::chrono::milliseconds(10);

void BM_DBusToWire(benchmark::State& state) {
    testing::PseudoTerminal board;
    ArrivalClock clock(board.Master(), 5);
    QStringList failures;
    WireTimes times(Calls);
    try {
        testing::TempFolder busFolder;
        const testing::PrivateBus privateBus(busFolder.path());
        const QString address = QString::fromStdString(privateBus.Address());
        BenchPanel panel(board.SlavePath(), clock, failures);
        {
            PanelBus adaptor(panel.Form().Remote(), panel.SettingsFile());
            if (!adaptor.Publish(
                    QDBusConnection::connectToBus(address, QStringLiteral("bench-panel"))))
                throw std::runtime_error("the panel could not join the private bus");
            QDBusConnection client =
                QDBusConnection::connectToBus(address, QStringLiteral("bench-client"));
            QDBusMessage toggle = QDBusMessage::createMethodCall(
                PanelBus::ServiceName(), QString::fromLatin1(bus::ObjectPath),
                QString::fromLatin1(bus::Interface), QStringLiteral("Toggle"));
            toggle << 1u;

            for (auto _ : state) {
                bool answered = false;
                const Clock::time_point start = Clock::now();
                QDBusPendingCallWatcher watcher(client.asyncCall(toggle));
                QObject::connect(&watcher, &QDBusPendingCallWatcher::finished,
                                 [&] { answered = true; });
                // This thread is the panel's: it serves the call while waiting for the answer.
                while (!answered)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                if (watcher.isError()) {
                    state.SkipWithError(watcher.error().message().toStdString().c_str());
                    break;
                }
                times.Add(state, start, panel.LastWriteDone(), clock.NextArrival());
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(Pause);
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-panel"));
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    if (!failures.isEmpty())
        state.SkipWithError(failures.first().toStdString().c_str());
    times.Report(state);
}
BENCHMARK(BM_DBusToWire)->Iterations(Calls)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tolvik::bench
