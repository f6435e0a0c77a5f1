// SPDX-License-Identifier: MIT
#include "app/process/PanelLockFolder.h"

#include "settings/SettingsFilePath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

constexpr const char* WhatToDo =
    "; remove or repair it, or set XDG_RUNTIME_DIR to a folder of your own with mode 0700";

// What keeps the folder from holding our locks: nothing for a real folder (no symbolic link
// another user could point elsewhere) of the user's own that no one else may write.
std::string FolderFault(const std::filesystem::path& folder, uid_t user) {
    struct stat node {};
    if (::lstat(folder.c_str(), &node) != 0)
        return std::string("cannot be looked at: ") + std::strerror(errno);
    if (S_ISLNK(node.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(node.st_mode))
        return "is not a folder";
    if (node.st_uid != user)
        return "belongs to user " + std::to_string(node.st_uid);
    if ((node.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "may be written by other users";
    return {};
}

bool IsPrivateFolder(const std::string& folder, uid_t user) {
    return !folder.empty() && std::filesystem::path(folder).is_absolute() &&
           FolderFault(folder, user).empty();
}

std::optional<std::filesystem::path> StateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute one counts, as for XDG_CONFIG_HOME.
    if (state && std::filesystem::path(state).is_absolute())
        return std::filesystem::path(state);
    if (const std::optional<std::string> home = UserHomeFolder())
        return std::filesystem::path(*home) / ".local" / "state";
    return std::nullopt;
}

} // namespace

LockFolder PanelLockFolder(const LockFolderPlaces& places) {
    if (IsPrivateFolder(places.runtimeDir, places.user))
        return {std::filesystem::path(places.runtimeDir), {}};
    const auto perUser = places.perUserRuntime / std::to_string(places.user);
    if (IsPrivateFolder(perUser, places.user))
        return {perUser, {}};
    if (places.stateHome.empty() || !places.stateHome.is_absolute())
        return {std::nullopt, "there is no runtime folder ($XDG_RUNTIME_DIR, " + perUser.string() +
                                  ") and no home folder to keep it in; set XDG_RUNTIME_DIR "
                                  "to a folder of your own with mode 0700"};
    const auto own = places.stateHome / "tolvik";
    std::error_code ignored;
    if (places.makeMissing)
        std::filesystem::create_directories(places.stateHome, ignored);
    // Made private at once: the umask can only take away. One that is there is checked as it
    // is, since another user may have made it first.
    if (places.makeMissing && ::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return {std::nullopt, own.string() + ", the folder for it, cannot be made: " +
                                  std::strerror(errno) + WhatToDo};
    if (std::string fault = FolderFault(own, places.user); !fault.empty())
        return {std::nullopt, own.string() + ", the folder for it, " + fault + WhatToDo};
    return {own, {}};
}

LockFolder PanelLockFolder(bool makeMissing) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    return PanelLockFolder({.runtimeDir = runtimeDir ? runtimeDir : "",
                            .user = ::geteuid(),
                            .stateHome = StateHome().value_or(std::filesystem::path()),
                            .makeMissing = makeMissing});
}

} // namespace tolvik
