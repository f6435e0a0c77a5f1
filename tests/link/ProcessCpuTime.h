// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <ctime>

namespace tolvik::testing {

// The processor time this process has used so far, its own and the system's on its behalf.
inline std::chrono::microseconds ProcessCpuTime() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) +
           std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::nanoseconds(used.tv_nsec));
}

} // namespace tolvik::testing
