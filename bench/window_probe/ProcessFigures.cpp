// SPDX-License-Identifier: MIT
#include "bench/window_probe/ProcessFigures.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tolvik::bench {

std::optional<MemoryFigures> ReadMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    MemoryFigures figures;
    bool found = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        long kb = 0;
        fields >> key >> kb;
        if (key == "VmRSS:") {
            figures.residentKb = kb;
            found = true;
        } else if (key == "VmHWM:") {
            figures.peakResidentKb = kb;
        }
    }
    return found ? std::optional(figures) : std::nullopt;
}

std::optional<double> ReadCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return std::nullopt;
    // The command name may hold blanks and brackets; the fields start after its last ")".
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    // After the name: state is field 3, utime field 14 and stime field 15.
    for (int number = 3; number < 14 && fields >> field; ++number) {
    }
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime))
        return std::nullopt;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace tolvik::bench
