// SPDX-License-Identifier: MIT
#include "link/DeviceNode.h"

#include "link/SystemFile.h"

#include <cerrno>
#include <climits>
#include <grp.h>
#include <optional>
#include <string_view>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

// The kernel's fixed numbers: BSD pty masters and slaves, Unix98 masters and slaves.
bool IsPseudoTerminalMajor(unsigned int number) {
    return number == 2 || number == 3 || (number >= 128 && number <= 143);
}

// The kernel's numbers for the console family: /dev/tty is 5:0, /dev/console 5:1, and the
// virtual consoles are major 4 below minor 64 (serial UARTs start at 4:64).
constexpr unsigned int TtyAuxMajor = 5;
constexpr unsigned int VirtualConsoleMajor = 4;
constexpr unsigned int FirstUartMinor = 64;

// The device number of this process's controlling terminal, from /proc/self/stat; none when it
// has none.
std::optional<dev_t> ControllingTerminal() {
    const std::optional<std::string> stat = ReadSystemFile("/proc/self/stat");
    if (!stat)
        return std::nullopt;
    // The process name in parentheses may hold anything, parentheses and blanks included.
    const std::size_t nameEnd = stat->rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    // After the name: state, parent, group, session, then the terminal.
    const std::vector<std::string_view> fields =
        WordsOf(std::string_view(*stat).substr(nameEnd + 1));
    const std::optional<long> terminal =
        fields.size() > 4 ? NumberOf<long>(fields[4]) : std::nullopt;
    if (!terminal || *terminal == 0)
        return std::nullopt;
    const auto encoded = static_cast<unsigned long>(*terminal);
    const unsigned int majorNumber = (encoded >> 8) & 0xfff;
    const unsigned int minorNumber = (encoded & 0xff) | ((encoded >> 12) & 0xfff00);
    return makedev(majorNumber, minorNumber);
}

} // namespace

bool IsConsoleOrOwnTerminal(const struct stat& node) {
    if (!S_ISCHR(node.st_mode))
        return false;
    const unsigned int majorNumber = major(node.st_rdev);
    const unsigned int minorNumber = minor(node.st_rdev);
    if (majorNumber == TtyAuxMajor && (minorNumber == 0 || minorNumber == 1))
        return true;
    if (majorNumber == VirtualConsoleMajor && minorNumber < FirstUartMinor)
        return true;
    const std::optional<dev_t> own = ControllingTerminal();
    return own && *own == node.st_rdev;
}

bool IsPtyMultiplexer(const struct stat& node) {
    return S_ISCHR(node.st_mode) && major(node.st_rdev) == 5 && minor(node.st_rdev) == 2;
}

bool IsRealSerialDevice(const struct stat& node) {
    if (!S_ISCHR(node.st_mode) || IsPseudoTerminalMajor(major(node.st_rdev)) ||
        IsPtyMultiplexer(node))
        return false;
    // Pseudo-terminal slaves have no entry here, and devices of other kinds another class.
    const std::string entry = "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" +
                              std::to_string(minor(node.st_rdev)) + "/subsystem";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(entry.c_str(), target, sizeof target);
    if (length <= 0)
        return false;
    const std::string_view subsystem(target, static_cast<std::size_t>(length));
    return subsystem.ends_with("/tty");
}

std::string OwningGroupName(const struct stat& node) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(1024);
    int error = 0;
    while ((error = getgrgid_r(node.st_gid, &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < 1'000'000)
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found && found->gr_name)
        return found->gr_name;
    return std::to_string(node.st_gid);
}

} // namespace tolvik
