// SPDX-License-Identifier: MIT
#include "settings/PanelLockFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

// A real folder (no symbolic link another user could point elsewhere) of the user's own that
// no one else may write.
bool IsPrivateFolder(const std::filesystem::path& folder, uid_t user) {
    struct stat node {};
    if (folder.empty() || !folder.is_absolute() || ::lstat(folder.c_str(), &node) != 0)
        return false;
    return S_ISDIR(node.st_mode) && node.st_uid == user &&
           (node.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::optional<std::filesystem::path> PanelLockFolder(const LockFolderPlaces& places) {
    if (IsPrivateFolder(places.runtimeDir, places.user))
        return std::filesystem::path(places.runtimeDir);
    const std::string number = std::to_string(places.user);
    if (const auto perUser = places.perUserRuntime / number; IsPrivateFolder(perUser, places.user))
        return perUser;
    const auto own = places.temporary / ("tolvik-" + number);
    // Another user may have made it first: then it is not ours and is not used.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat node {};
    if (IsPrivateFolder(own, places.user) && ::lstat(own.c_str(), &node) == 0 &&
        (node.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return own;
    return std::nullopt;
}

std::optional<std::filesystem::path> PanelLockFolder() {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    return PanelLockFolder({.runtimeDir = runtimeDir ? runtimeDir : "", .user = ::geteuid()});
}

} // namespace tolvik
