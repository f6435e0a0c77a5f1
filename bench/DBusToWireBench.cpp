// From a D-Bus method call (Toggle 1, from a second connection through a private bus daemon,
// as another program's call goes) to the command readable at the board's end of a
// pseudo-terminal. scripts/bench puts it beside a key press.
#include "app/BusNames.h"
#include "app/FailureReport.h"
#include "app/PanelBus.h"
#include "app/PortList.h"
#include "app/Unit1.h"
#include "bench/ArrivalClock.h"
#include "bench/Samples.h"
#include "bench/StampedTerminal.h"
#include "link/TComPort.h"
#include "settings/ini/IniFile.h"
#include "tests/support/ManualTicks.h"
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

class NoPorts : public PortList {
public:
    QStringList Names() const override { return {}; }
};

void BM_DBusToWire(benchmark::State& state) {
    testing::PseudoTerminal board;
    ArrivalClock clock(board.Master(), 5);
    testing::TempFolder folder;
    const std::filesystem::path ini = folder / "TOLVIK.ini";
    testing::WriteWholeFile(ini, "[Serial]\nCom=" + board.SlavePath() +
                                     "\nBaudRate=9600\n\n[Output]\nValue=0\n");
    QStringList failures;
    const ReportSink previous =
        SetReportSink([&](const QString&, const QString& text) { failures.append(text); });

    Samples samples(Calls);
    Samples untilWritten(Calls);
    Clock::time_point writeDone;
    try {
        const testing::PrivateBus privateBus(folder.path());
        const QString address = QString::fromStdString(privateBus.Address());
        TForm1Parts parts;
        auto link = std::make_unique<TComPort>(std::make_unique<StampedTerminal>(writeDone));
        const TComPort& port = *link;
        parts.ComPort = std::move(link);
        parts.Settings = std::make_unique<IniFile>(ini);
        parts.Ports = std::make_unique<NoPorts>();
        parts.Sleep = [](std::chrono::milliseconds) {};
        auto ticks = std::make_unique<testing::ManualTicks>();
        testing::ManualTicks& timer2 = *ticks;
        parts.Ticks = std::move(ticks);
        TForm1 form(std::move(parts));
        form.show();
        timer2.Tick();
        if (!port.Connected())
            throw std::runtime_error("the link did not open");
        for (int relay = 1; relay <= RelayCount; ++relay)
            clock.NextArrival(); // the replay of all eight states

        {
            PanelBus adaptor(form.Remote(), ini);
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
                const Clock::time_point end = clock.NextArrival();
                state.SetIterationTime(std::chrono::duration<double>(end - start).count());
                samples.Add(end - start);
                untilWritten.Add(writeDone - start);
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(Pause);
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-panel"));
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    SetReportSink(previous);
    if (!failures.isEmpty())
        state.SkipWithError(failures.first().toStdString().c_str());
    samples.Report(state);
    untilWritten.Report(state, "write_");
}
BENCHMARK(BM_DBusToWire)->Iterations(Calls)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tolvik::bench
