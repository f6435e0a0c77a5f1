// SPDX-License-Identifier: MIT
#pragma once

#include "tools/board-sim/BoardDisplay.h"
#include "tools/board-sim/BoardTerminal.h"
#include "tools/board-sim/ShutdownSignals.h"

namespace tolvik {

// Reads the panel's bytes until a stop signal arrives.
void RunBoard(const BoardTerminal& terminal, const ShutdownSignals& signals, BoardDisplay& display);

} // namespace tolvik
