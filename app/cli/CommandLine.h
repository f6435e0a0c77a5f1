// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// `tolvik on N`, `off N`, `toggle N`, `status [--json]`, `--port NAME`, `--help`, `--version`:
// remote-control verbs for a running panel, over the session bus. Never creates a window.
// Returns the exit status: 0 done, 1 the panel refused, failed or did not answer (or the answer
// could not be written), 2 a usage error, 3 no matching panel or no session bus.
int RunCommandLine(int argc, char* argv[]);

} // namespace tolvik
