// SPDX-License-Identifier: MIT
#include "link/ProcessInfo.h"

#include "link/SystemFile.h"

#include <string_view>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

// When the machine started, from /proc/stat's "btime".
std::optional<std::time_t> BootTime() {
    // The limit is raised from the default 64 KiB to 1 MiB because /proc/stat grows with the
    // number of processors and interrupts; a btime line past the limit would not be found.
    const std::optional<std::string> stat = ReadSystemFile("/proc/stat", 1 << 20);
    if (!stat)
        return std::nullopt;
    // The line break in front ties the match to the start of a line, so the same letters inside
    // another line do not count.
    constexpr std::string_view Key = "\nbtime ";
    const std::size_t at = stat->find(Key);
    if (at == std::string::npos)
        return std::nullopt;
    const std::string_view rest = FirstLine(std::string_view(*stat).substr(at + Key.size()));
    const std::optional<long long> seconds = NumberOf<long long>(rest);
    if (!seconds)
        return std::nullopt;
    return static_cast<std::time_t>(*seconds);
}

} // namespace

std::string ProcessName(pid_t pid) {
    const std::optional<std::string> comm =
        ReadSystemFile("/proc/" + std::to_string(pid) + "/comm");
    return comm ? std::string(FirstLine(*comm)) : std::string();
}

std::optional<std::time_t> ProcessStartTime(pid_t pid) {
    const std::optional<std::string> stat =
        ReadSystemFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    // The name in parentheses may hold anything; the fields after it are plain numbers, the
    // start (in clock ticks after boot) the 20th of them.
    const std::size_t nameEnd = stat->rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    // In "7 (a) b) S 1 ..." the last parenthesis ends the name, so fields[0] is the state S and
    // fields[19] the start time. Cutting at the first one would shift the fields.
    const std::vector<std::string_view> fields =
        WordsOf(std::string_view(*stat).substr(nameEnd + 1));
    const std::optional<unsigned long long> ticks =
        fields.size() >= 20 ? NumberOf<unsigned long long>(fields[19]) : std::nullopt;
    const std::optional<std::time_t> boot = BootTime();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ticks || !boot || ticksPerSecond <= 0)
        return std::nullopt;
    // Whole seconds only: at 100 ticks per second, 12345 ticks make 123 seconds after boot. The
    // check above also keeps a failed sysconf, -1, from turning into a huge unsigned divisor.
    return *boot +
           static_cast<std::time_t>(*ticks / static_cast<unsigned long long>(ticksPerSecond));
}

} // namespace tolvik
