// SPDX-License-Identifier: MIT
#include "app/cli/CommandLine.h"
#include "app/host/BoardOption.h"
#include "app/log/LogCategories.h"
#include "app/process/WindowLibrary.h"
#include "app/serve/Service.h"

#include <csignal>
#include <cstdio>
#include <string_view>

int main(int argc, char* argv[]) {
    // Every face writes to stderr, and the panels to sockets too: a reader that went away (a
    // `| logger` that ended) loses those lines, and must not end a panel in the middle of a
    // pulse. Writes then fail with EPIPE, which each writer takes as a lost line.
    std::signal(SIGPIPE, SIG_IGN);
    tolvik::RouteCoreLog();
    // The panel without a window; any other argument is a command for a running panel.
    if (argc > 1 && std::string_view(argv[1]) == "serve")
        return tolvik::RunService(argc, argv);
    // `tolvik --board NAME` alone is a named board's window; anything more is a command.
    const tolvik::BoardOption window = tolvik::TakeBoardOption(argc, argv, 1);
    if (argc > 1 && !window.rest.empty())
        return tolvik::RunCommandLine(argc, argv);
    // A bad name is said before the window's libraries are even loaded.
    if (!window.problem.empty()) {
        std::fprintf(stderr, "tolvik: %s (see tolvik --help)\n", window.problem.c_str());
        return 2;
    }
    return tolvik::RunWindowLibrary(argc, argv);
}
