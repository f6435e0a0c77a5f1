// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tolvik {

// The name the system gives a running process (its /proc/<pid>/comm); empty when it cannot tell.
std::string ProcessName(pid_t pid);

// When a running process started, to the second; nothing when it cannot tell.
std::optional<std::time_t> ProcessStartTime(pid_t pid);

} // namespace tolvik
