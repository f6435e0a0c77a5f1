// SPDX-License-Identifier: MIT
#include "link/ProcessInfo.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tolvik {

namespace {

// When the machine started, from /proc/stat's "btime".
std::optional<std::time_t> BootTime() {
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);)
        if (line.starts_with("btime "))
            return static_cast<std::time_t>(std::stoll(line.substr(6)));
    return std::nullopt;
}

} // namespace

std::string ProcessName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::optional<std::time_t> ProcessStartTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The name in parentheses may hold anything; the fields after it are plain numbers, the
    // start (in clock ticks after boot) the 20th of them.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    for (int n = 0; n < 20 && fields >> field;)
        ++n;
    const std::optional<std::time_t> boot = BootTime();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!fields || !boot || ticksPerSecond <= 0)
        return std::nullopt;
    return *boot + static_cast<std::time_t>(std::stoull(field) / ticksPerSecond);
}

} // namespace tolvik
