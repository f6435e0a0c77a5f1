// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace tolvik {

// A start on a settings file that another panel already holds: runs no panel, touches neither
// port nor file, asks the running panel to come to the front over the session bus, and says
// in one line on stderr when it cannot. Returns the exit status, always 0.
int RaiseRunningPanel(int argc, char* argv[], const std::filesystem::path& settingsFile);

} // namespace tolvik
