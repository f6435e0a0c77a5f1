// SPDX-License-Identifier: MIT
#pragma once

#include "app/process/PanelLock.h"

#include <filesystem>
#include <optional>

namespace tolvik {

// A start on a settings file whose lock another process holds. Until the holder has said who
// it is, and while it does not answer on the session bus, it waits, for at most 5 s: should the
// holder end (a first start that died early), it takes the lock and answers that the panel is
// to run after all. Otherwise it runs no panel and touches neither port nor file: a running
// window is asked over the session bus to come to the front, a running service is left alone,
// and one line on stderr says which panel runs; at once when there is no bus to ask. Returns the
// exit status, always 0, or nothing when this start now holds the lock and runs the panel.
std::optional<int> RaiseRunningPanel(int argc, char* argv[],
                                     const std::filesystem::path& settingsFile, PanelLock& lock);

} // namespace tolvik
