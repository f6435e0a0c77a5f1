// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <sys/types.h>

namespace tolvik::bench {

struct MemoryFigures {
    long residentKb = 0;     // VmRSS
    long peakResidentKb = 0; // VmHWM
};

// From /proc/<pid>/status; nothing when the process is gone.
std::optional<MemoryFigures> ReadMemory(pid_t pid);

// User plus system time of the whole process so far, in seconds, from /proc/<pid>/stat.
std::optional<double> ReadCpuSeconds(pid_t pid);

} // namespace tolvik::bench
