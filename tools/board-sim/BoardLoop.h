#pragma once

#include "BoardDisplay.h"
#include "PseudoTerminal.h"
#include "ShutdownSignals.h"

namespace tolvik {

// Reads the panel's bytes until a stop signal arrives.
void RunBoard(const PseudoTerminal& terminal, const ShutdownSignals& signals,
              BoardDisplay& display);

} // namespace tolvik
