// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tolvik {

// Where a user's panels keep their lock files: a folder only that user can write, so that no
// other user can take or block a panel's lock.
struct LockFolderPlaces {
    // $XDG_RUNTIME_DIR; empty when unset.
    std::string runtimeDir;
    uid_t user = 0;
    // The per-user runtime folders of systemd, each named after its user's number.
    std::filesystem::path perUserRuntime = "/run/user";
    // Where the last resort, tolvik-<uid>, is made.
    std::filesystem::path temporary = "/tmp";
};

// The first of $XDG_RUNTIME_DIR, /run/user/<uid> and /tmp/tolvik-<uid> (made 0700 when
// missing) that is a folder of the user's own that nobody else may write; none when no such
// folder can be had.
std::optional<std::filesystem::path> PanelLockFolder(const LockFolderPlaces& places);
// The same for this process's user and environment.
std::optional<std::filesystem::path> PanelLockFolder();

} // namespace tolvik
