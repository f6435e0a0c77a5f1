// SPDX-License-Identifier: MIT
#include "tools/board-sim/BoardDisplay.h"
#include "tools/board-sim/BoardLoop.h"
#include "tools/board-sim/BoardTerminal.h"
#include "tools/board-sim/Options.h"
#include "tools/board-sim/ShutdownSignals.h"
#include "tools/board-sim/SlaveSymlink.h"

#include <exception>
#include <iostream>
#include <unistd.h>

using namespace tolvik;

// Settles the options first, then builds the simulator's parts, runs the loop until a stop signal
// and turns the outcome into an exit code: 0 for success, 1 for a runtime failure, 2 for bad
// arguments.
int main(int argc, char** argv) {
    const Options options = ParseOptions({argv + 1, argv + argc});
    // Help wins even over faulty arguments, whereas version gives way to an error.
    if (options.help) {
        std::cout << HelpText() << std::flush;
        return 0;
    }
    if (options.version && options.error.empty()) {
        std::cout << "tolvik-board " TOLVIK_VERSION "\n" << std::flush;
        return 0;
    }
    if (!options.error.empty()) {
        std::cerr << "tolvik-board: " << options.error << "\n"
                  << "Usage: tolvik-board PATH [--log]  (see tolvik-board --help)\n";
        return 2;
    }
    try {
        // The order matters: signals are caught before the link exists, and destruction in reverse
        // removes the link before the terminal closes.
        ShutdownSignals signals;
        BoardTerminal terminal;
        SlaveSymlink link(options.path, terminal.SlavePath());
        BoardDisplay display(isatty(STDOUT_FILENO) == 1, options.log);
        // Printed only once the link is in place, so a waiting script can open it.
        display.Ready(options.path);
        RunBoard(terminal, signals, display);
        display.Finish();
    } catch (const std::exception& failure) {
        std::cerr << "tolvik-board: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
