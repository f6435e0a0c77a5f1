// SPDX-License-Identifier: MIT
#include "link/DeviceHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

// "1234" as a pid; 0 for anything else (".", "self", "sys").
pid_t PidOf(const char* name) {
    pid_t pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        // The bound is tested before multiplying: 100,000,000 followed by a 9 still gives
        // 1,000,000,009, which fits, and one more digit returns 0.
        if (*c < '0' || *c > '9' || pid > 100'000'000)
            return 0;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

bool Holds(pid_t pid, dev_t device) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const int descriptors = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptors < 0)
        return false;
    DIR* entries = ::fdopendir(descriptors);
    // On success the stream owns the descriptor and closedir closes it; only a failed fdopendir
    // leaves it to be closed here.
    if (!entries) {
        ::close(descriptors);
        return false;
    }
    bool holds = false;
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_name[0] == '.')
            continue;
        // Each entry leads to the open file itself, whatever name it was opened by.
        struct stat file {};
        // Flag 0 follows the link, and st_rdev identifies the device itself, so two nodes for one
        // device match.
        if (::fstatat(descriptors, entry->d_name, &file, 0) == 0 && S_ISCHR(file.st_mode) &&
            file.st_rdev == device) {
            holds = true;
            break;
        }
    }
    ::closedir(entries);
    return holds;
}

} // namespace

std::optional<pid_t> DeviceHolders::FindOther(dev_t device) {
    // The remembered process may have exited or closed the device since, so it is checked again.
    if (last_ && last_->device == device && Holds(last_->pid, device))
        return last_->pid;
    last_.reset();
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return std::nullopt;
    const pid_t self = ::getpid();
    std::optional<pid_t> found;
    while (const dirent* entry = ::readdir(processes)) {
        const pid_t pid = PidOf(entry->d_name);
        if (pid > 0 && pid != self && Holds(pid, device)) {
            found = pid;
            break;
        }
    }
    ::closedir(processes);
    // After a search that finds nobody, last_ stays empty and the next call scans /proc again.
    if (found)
        last_ = Holder{device, *found};
    return found;
}

} // namespace tolvik
