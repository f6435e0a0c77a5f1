// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// `tolvik serve`: the panel without a window, for a machine without a display. The same
// settings file and its rules, the same one-panel lock, supervisor, replay, store and bus
// object as the window; SIGTERM and SIGINT end it with exit 0, releasing the port; SIGHUP reads
// the settings file again (port, baud rate, names, MQTT) and keeps the relay states. Under
// systemd (Type=notify) it says when it serves, what the link does, and when it reloads or
// stops, and its stderr lines carry the journal's priorities.
// When a panel already runs on the settings file it says so in one line and exits 0 without
// touching port or file. Returns the exit status.
int RunService(int argc, char* argv[]);

} // namespace tolvik
