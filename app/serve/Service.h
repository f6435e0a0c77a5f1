// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// `tolvik serve`: the panel without a window, for a machine without a display. The same
// settings file and its rules, the same one-panel lock, supervisor, replay, store and bus
// object as the window; SIGTERM, SIGINT and SIGHUP end it with exit 0, releasing the port.
// When a panel already runs on the settings file it says so in one line and exits 0 without
// touching port or file. Returns the exit status.
int RunService(int argc, char* argv[]);

} // namespace tolvik
