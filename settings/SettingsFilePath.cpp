// SPDX-License-Identifier: MIT
#include "settings/SettingsFilePath.h"

#include "settings/SettingsKeys.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> HomeFromPasswordDatabase() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// The folders under /usr where packages put their programs belong to the package manager: a
// file there that dpkg does not know would be left behind and shared by every user. Root may
// write there, but the panel starts no file of its own in them. /usr/local is the
// administrator's, and a build under /usr/src is someone's own.
bool IsPackageManagersFolder(const fs::path& folder) {
    static const std::array<fs::path, 6> ProgramFolders = {
        "/usr/bin", "/usr/sbin", "/usr/games", "/usr/lib", "/usr/lib64", "/usr/libexec"};
    return std::any_of(ProgramFolders.begin(), ProgramFolders.end(), [&](const fs::path& top) {
        const auto [end, unused] =
            std::mismatch(top.begin(), top.end(), folder.begin(), folder.end());
        return end == top.end();
    });
}

bool IsAbsolute(const std::optional<std::string>& folder) {
    return folder && !folder->empty() && folder->front() == '/';
}

} // namespace

SettingsFileChoice ChooseSettingsFile(const SettingsFileSearch& search) {
    // A named board's file is in a folder of its own, in whichever place the file goes.
    const fs::path board = search.board.empty() ? fs::path() : fs::path(search.board);
    const fs::path file = board / SettingsFileName;
    const fs::path beside = search.programFolder / file;
    std::string inBoardFolder;
    if (!search.board.empty())
        inBoardFolder.append("/").append(search.board);
    const std::string folder = search.programFolder.string();
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(beside, ignored)))
        return {beside, SettingsFileChoice::Place::BesideProgram,
                file.string() + " exists beside the program in " + folder + ".", search.board};
    // access() asks with the real user's rights, the user who started the program.
    if (::access(folder.c_str(), W_OK | X_OK) == 0 &&
        !IsPackageManagersFolder(search.programFolder))
        return {beside, SettingsFileChoice::Place::BesideProgram,
                "The program's folder " + folder + " is writable, so the file sits beside it.",
                search.board};

    const std::string why =
        folder +
        (IsPackageManagersFolder(search.programFolder) ? " belongs to the package manager"
                                                       : " is not writable") +
        " and holds no " + file.string() + ", so ";
    // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one is ignored.
    if (IsAbsolute(search.xdgConfigHome))
        return {fs::path(*search.xdgConfigHome) / "tolvik" / board / SettingsFileName,
                SettingsFileChoice::Place::UserConfig,
                why + "the file is the user's own, in $XDG_CONFIG_HOME/tolvik" + inBoardFolder +
                    ".",
                search.board};
    if (IsAbsolute(search.home))
        return {fs::path(*search.home) / ".config" / "tolvik" / board / SettingsFileName,
                SettingsFileChoice::Place::UserConfig,
                why + "the file is the user's own, in ~/.config/tolvik" + inBoardFolder + ".",
                search.board};
    return {beside, SettingsFileChoice::Place::BesideProgram,
            why + "the file would be the user's own, but the user has no home folder; the "
                  "panel tries beside the program.",
            search.board};
}

std::optional<std::string> UserHomeFolder() {
    std::optional<std::string> home = Environment("HOME");
    if (!IsAbsolute(home))
        home = HomeFromPasswordDatabase();
    return home;
}

SettingsFileChoice ChooseSettingsFile(const std::string& board) {
    // The executable's own path, so the file is found whatever the current directory is.
    return ChooseSettingsFile({.programFolder = fs::read_symlink("/proc/self/exe").parent_path(),
                               .xdgConfigHome = Environment("XDG_CONFIG_HOME"),
                               .home = UserHomeFolder(),
                               .board = board});
}

fs::path SettingsFilePath(const std::string& board) {
    return ChooseSettingsFile(board).path;
}

void PrepareSettingsFolder(const SettingsFileChoice& choice) {
    if (choice.place != SettingsFileChoice::Place::UserConfig && choice.board.empty())
        return;
    // One folder at a time from the top, each new one 0700 (the umask can only take away).
    fs::path made;
    for (const fs::path& part : choice.path.parent_path()) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

} // namespace tolvik
