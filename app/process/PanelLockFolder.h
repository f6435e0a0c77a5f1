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
    // The user's state folder ($XDG_STATE_HOME, else ~/.local/state), where the last resort,
    // tolvik, is made; empty when the user has no home folder.
    std::filesystem::path stateHome;
    // Whether that last resort is made when missing; a look for a running panel makes nothing.
    bool makeMissing = true;
};

// The folder for the locks, or why there is none.
struct LockFolder {
    std::optional<std::filesystem::path> path;
    // When there is none: which folder is wrong and what to do, in plain words.
    std::string problem;
};

// The first of $XDG_RUNTIME_DIR, /run/user/<uid> and <state folder>/tolvik (made 0700 when
// missing) that is a real folder of the user's own that nobody else may write. Never a folder
// every user may write, such as /tmp: another user could make our name there first, and a
// start that found it taken would lock elsewhere than the one before it.
LockFolder PanelLockFolder(const LockFolderPlaces& places);
// The same for this process's user and environment.
LockFolder PanelLockFolder(bool makeMissing = true);

} // namespace tolvik
