// From a key press delivered to the real window to the command readable at the board's end of
// a pseudo-terminal, beside a bare write of the same five bytes on the same line.
#include "app/FailureReport.h"
#include "app/PortList.h"
#include "app/Unit1.h"
#include "bench/ArrivalClock.h"
#include "bench/Samples.h"
#include "bench/StampedTerminal.h"
#include "link/TComPort.h"
#include "settings/ini/IniFile.h"
#include "tests/support/ManualTicks.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace tolvik::bench {

namespace {

using testing::PseudoTerminal;
using testing::TempFolder;
using Clock = ArrivalClock::Clock;

constexpr int Presses = 500;
// Keys come one at a time, from an idle line; back-to-back writes would look faster than
// any key press can be.
constexpr auto Pause = std::chrono::milliseconds(10);
constexpr std::string_view Command = "R1=1s";

// One line for both figures. The bench keeps a slave handle of its own for the bare writes,
// open before the panel claims the port, so the master never sees a hang-up in between.
struct BoardLine {
    PseudoTerminal board{{.keepSlaveOpen = true}};
    ArrivalClock clock{board.Master(), Command.size()};
};

BoardLine& TheLine() {
    static BoardLine line;
    return line;
}

class NoPorts : public PortList {
public:
    std::vector<PortEntry> Entries() const override { return {}; }
};

void BM_BareWriteRead(benchmark::State& state) {
    BoardLine& line = TheLine();
    Samples samples(Presses);
    Samples untilWritten(Presses);
    try {
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            if (::write(line.board.SlaveFd(), Command.data(), Command.size()) !=
                static_cast<ssize_t>(Command.size())) {
                state.SkipWithError("write to the slave failed");
                break;
            }
            untilWritten.Add(Clock::now() - start);
            const Clock::time_point end = line.clock.NextArrival();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            samples.Add(end - start);
            std::this_thread::sleep_for(Pause);
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    samples.Report(state);
    untilWritten.Report(state, "write_");
}
BENCHMARK(BM_BareWriteRead)->Iterations(Presses)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyToWire(benchmark::State& state) {
    BoardLine& line = TheLine();
    TempFolder folder;
    const std::filesystem::path ini = folder / "TOLVIK.ini";
    testing::WriteWholeFile(ini, "[Serial]\nCom=" + line.board.SlavePath() +
                                     "\nBaudRate=9600\n\n[Output]\nValue=0\n");
    QStringList failures;
    const ReportSink previous =
        SetReportSink([&](const QString&, const QString& text) { failures.append(text); });

    Samples samples(Presses);
    Samples untilWritten(Presses);
    Clock::time_point writeDone;
    try {
        // As the panel starts, but with the timer stopped: the bench ticks once by hand.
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
        QApplication::setActiveWindow(&form);
        if (!QTest::qWaitForWindowActive(&form))
            throw std::runtime_error("the window did not become active");
        timer2.Tick();
        if (!port.Connected())
            throw std::runtime_error("the link did not open: " +
                                     port.LastOpenFailure().value_or(OpenFailure{}).message);
        for (int relay = 1; relay <= RelayCount; ++relay)
            line.clock.NextArrival(); // the replay of all eight states

        for (auto _ : state) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
            const Clock::time_point start = Clock::now();
            QTest::keyClick(target, Qt::Key_F1); // toggles relay 1
            const Clock::time_point end = line.clock.NextArrival();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            samples.Add(end - start);
            untilWritten.Add(writeDone - start);
            // The lamp repaint the event loop would do before the next key.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(Pause);
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    SetReportSink(previous);
    if (!failures.isEmpty())
        state.SkipWithError(failures.first().toStdString().c_str());
    samples.Report(state);
    untilWritten.Report(state, "write_");
}
BENCHMARK(BM_KeyToWire)->Iterations(Presses)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tolvik::bench
