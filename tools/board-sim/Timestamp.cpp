// SPDX-License-Identifier: MIT
#include "tools/board-sim/Timestamp.h"

#include <cstdio>
#include <ctime>

namespace tolvik {

// Formats the wall clock in two steps, as strftime has no milliseconds; these are cut, not
// rounded, so 123999999 ns gives .123.
std::string Timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char seconds[32];
    std::strftime(seconds, sizeof seconds, "%Y-%m-%dT%H:%M:%S", &local);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03ld", seconds, now.tv_nsec / 1000000);
    return text;
}

} // namespace tolvik
