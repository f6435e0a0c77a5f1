// SPDX-License-Identifier: MIT
#include "app/cli/PanelIdentity.h"

#include "app/session/BusNames.h"
#include "settings/SettingsKeys.h"

#include <string>
#include <sys/stat.h>
#include <system_error>

namespace tolvik {

namespace {

// Leads from a bus name to a pid, from the pid to the program it runs, and from there to a
// settings file, using what /proc reports and not what the panel says. SameFile compares device
// and inode, so two paths to one file count as equal; a stat that fails counts as different.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

std::optional<uint> PanelIdentity::PidInName(const QString& service) {
    const QLatin1String prefix(bus::ServicePrefix);
    if (!service.startsWith(prefix))
        return std::nullopt;
    const QString digits = service.mid(prefix.size());
    // Ten digits are enough for the largest 32-bit value, 4294967295. Refusing a leading zero
    // gives each pid one spelling and rules out pid 0.
    if (digits.isEmpty() || digits.size() > 10 || digits.front() == QLatin1Char('0'))
        return std::nullopt;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool fits = false;
    // Ten digits can still overflow: 4294967296 passes the checks above and is refused here.
    const uint pid = digits.toUInt(&fits);
    return fits ? std::optional<uint>(pid) : std::nullopt;
}

std::optional<std::filesystem::path> PanelIdentity::TolvikProgramOf(uint pid) {
    const std::filesystem::path link = "/proc/" + std::to_string(pid) + "/exe";
    std::error_code error;
    // A process that has ended, or whose link we may not read, sets error instead of throwing.
    std::string program = std::filesystem::read_symlink(link, error).string();
    if (error || program.empty())
        return std::nullopt;
    // A program replaced while it runs still reads its settings beside where it was.
    const std::string replaced = " (deleted)";
    if (program.ends_with(replaced))
        program.resize(program.size() - replaced.size());
    const std::filesystem::path path(program);
    // stat on the /proc link reaches the running file itself, so the comparison works even when
    // the path it names no longer exists.
    if (path.filename() == "tolvik" || SameFile(link, "/proc/self/exe"))
        return path;
    return std::nullopt;
}

std::filesystem::path PanelIdentity::SettingsFileOf(const std::filesystem::path& program) {
    return program.parent_path() / SettingsFileName;
}

} // namespace tolvik
