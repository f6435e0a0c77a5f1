// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvik {

// The lock files by which serial programs tell each other that a device is in use, after the
// UUCP convention: "LCK..ttyS0" in a lock folder, holding the owner's pid as ten right-aligned
// digits and a newline (some programs write it as a binary int instead). A lock file whose
// process is gone, or whose pid now belongs to a process started after it was written, is stale
// and counts for nothing.
class UucpLock {
public:
    UucpLock(std::vector<std::filesystem::path> folders, const std::string& devicePath);
    ~UucpLock();
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // "LCK..ttyS0" for /dev/ttyS0 (by its real path, whatever link names it), "LCK..pts_3" for
    // /dev/pts/3.
    static std::string FileName(const std::string& devicePath);

    // A live process other than ours that a lock file names.
    std::optional<pid_t> OtherHolder() const;
    // Writes our lock file into the first folder that lets us, in place of a stale one. When a
    // live process's lock file is there first, that process is answered and nothing is written.
    // No folder that lets us write is no failure: nothing is written then.
    [[nodiscard]] std::optional<pid_t> Take();
    // Removes our lock file, unless it no longer names us.
    void Release();

private:
    std::vector<std::filesystem::path> files_;
    std::optional<std::filesystem::path> taken_;
};

} // namespace tolvik
