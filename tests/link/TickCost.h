// SPDX-License-Identifier: MIT
#pragma once

#include "link/LinkSupervisor.h"
#include "link/TComPort.h"
#include "tests/link/ProcessCpuTime.h"
#include "tests/support/NoPause.h"
#include "tests/support/Recorders.h"

#include <chrono>
#include <iostream>
#include <string>

namespace tolvik::testing {

struct TickCost {
    // The first tick, which searches every process for the device's holder.
    std::chrono::microseconds first{};
    // Each later one, on average.
    std::chrono::microseconds later{};
    // Ticks that raised anything.
    int raised = 0;
    // Link lamp paints: none while no opening succeeds.
    std::size_t lampPaints = 0;
};

// Ticks a supervisor over `port`, wired as the window wires it, and measures the processor time
// each tick takes. A figure, printed by the tests: never a pass or fail of its own.
inline TickCost MeasureTicks(TComPort& port, int laterTicks) {
    RecordingLamps relayLamps;
    RecordingStore store;
    RelayBank bank{port, relayLamps, store};
    RecordingLinkLamp linkLamp;
    LinkSupervisor supervisor{port, bank, linkLamp, NoPause};
    port.OnAfterOpen = [&] { supervisor.AfterOpen(); };
    port.OnAfterClose = [&] { supervisor.AfterClose(); };
    TickCost cost;
    const auto tick = [&] {
        try {
            supervisor.Tick();
        } catch (...) {
            ++cost.raised;
        }
    };
    const auto start = ProcessCpuTime();
    tick();
    const auto second = ProcessCpuTime();
    for (int n = 0; n < laterTicks; ++n)
        tick();
    cost.first = second - start;
    cost.later = (ProcessCpuTime() - second) / laterTicks;
    cost.lampPaints = linkLamp.paints.size();
    port.OnAfterOpen = nullptr;
    port.OnAfterClose = nullptr;
    return cost;
}

inline void PrintTickCost(const std::string& what, const TickCost& cost) {
    std::cout << "[ measured ] " << what << ": first tick " << cost.first.count()
              << " us CPU (all processes searched), each later tick " << cost.later.count()
              << " us CPU, i.e. " << static_cast<double>(cost.later.count()) / 1e4
              << " % of a core at one tick a second" << std::endl;
}

} // namespace tolvik::testing
