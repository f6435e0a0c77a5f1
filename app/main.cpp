// SPDX-License-Identifier: MIT
#include "app/cli/CommandLine.h"
#include "app/log/LogCategories.h"
#include "app/process/WindowLibrary.h"
#include "app/serve/Service.h"

#include <csignal>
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
    if (argc > 1)
        return tolvik::RunCommandLine(argc, argv);
    return tolvik::RunWindowLibrary(argc, argv);
}
