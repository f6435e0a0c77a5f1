// SPDX-License-Identifier: MIT
// From a key press delivered to the real window to the command readable at the board's end of
// a pseudo-terminal, beside a bare write of the same five bytes on the same line.
#include "bench/ArrivalClock.h"
#include "bench/BenchPanel.h"
#include "bench/Samples.h"
#include "bench/WireTimes.h"
#include "tests/support/PseudoTerminal.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace tolvik::bench {

namespace {

using testing::PseudoTerminal;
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

void BM_BareWriteRead(benchmark::State& state) {
    BoardLine& line = TheLine();
    WireTimes times(Presses);
    try {
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            if (::write(line.board.SlaveFd(), Command.data(), Command.size()) !=
                static_cast<ssize_t>(Command.size())) {
                state.SkipWithError("write to the slave failed");
                break;
            }
            const Clock::time_point written = Clock::now();
            times.Add(state, start, written, line.clock.NextArrival());
            std::this_thread::sleep_for(Pause);
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    times.Report(state);
}
BENCHMARK(BM_BareWriteRead)->Iterations(Presses)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyToWire(benchmark::State& state) {
    BoardLine& line = TheLine();
    QStringList failures;
    WireTimes times(Presses);
    // Until the key's handling returned: the window drawn, this thread free again.
    Samples handled(Presses);
    try {
        BenchPanel panel(line.board.SlavePath(), line.clock, failures);
        for (auto _ : state) {
            QWidget* target =
                QApplication::focusWidget() ? QApplication::focusWidget() : &panel.Form();
            const Clock::time_point start = Clock::now();
            QTest::keyClick(target, Qt::Key_F1); // toggles relay 1
            handled.Add(Clock::now() - start);
            times.Add(state, start, panel.LastWriteDone(), line.clock.NextArrival());
            // The lamp repaint the event loop would do before the next key.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(Pause);
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    if (!failures.isEmpty())
        state.SkipWithError(failures.first().toStdString().c_str());
    times.Report(state);
    handled.Report(state, "handled_");
}
BENCHMARK(BM_KeyToWire)->Iterations(Presses)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tolvik::bench
