// SPDX-License-Identifier: MIT
// How far a pulse's return strays from the requested duration: the time between the two
// commands' arrival at the board's end of a pseudo-terminal, less the duration, with the panel
// core's own timer on an otherwise idle event loop.
#include "app/control/Panel.h"
#include "bench/ArrivalClock.h"
#include "bench/Samples.h"
#include "link/TComPort.h"
#include "settings/ini/IniFile.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>

namespace tolvik::bench {

namespace {

using testing::PseudoTerminal;
using testing::TempFolder;

constexpr int Pulses = 100;
constexpr auto Duration = std::chrono::milliseconds(50);

void BM_PulseReturn(benchmark::State& state) {
    PseudoTerminal board;
    ArrivalClock clock(board.Master(), 5);
    TempFolder folder;
    const std::filesystem::path ini = folder / "TOLVIK.ini";
    testing::WriteWholeFile(ini, "[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=0\n");
    Samples errors(Pulses);
    try {
        PanelParts parts;
        parts.link = std::make_unique<TComPort>();
        parts.settings = std::make_unique<IniFile>(ini);
        parts.settingsFile = ini;
        parts.pause = [](auto, auto then) { then(); };
        parts.switchLog = [](const SwitchRecord&) {};
        Panel panel(std::move(parts));
        panel.Load();
        // The first tick opens the link and replays the eight relays.
        while (!panel.Link().Connected())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (int relay = 1; relay <= 8; ++relay)
            clock.NextArrival();
        for (auto _ : state) {
            const auto outcome = panel.Pulse(1, Duration, SwitchSource::Bus);
            if (outcome.failure != PanelControl::Failure::None) {
                state.SkipWithError(outcome.message.c_str());
                break;
            }
            const ArrivalClock::Clock::time_point sent = clock.NextArrival();
            while (panel.State().IsPulsing(1))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const ArrivalClock::Clock::time_point returned = clock.NextArrival();
            const auto error = returned - sent - Duration;
            errors.Add(error);
            state.SetIterationTime(std::chrono::duration<double>(returned - sent).count());
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    errors.Report(state, "error_");
}
BENCHMARK(BM_PulseReturn)->Iterations(Pulses)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

} // namespace tolvik::bench
