// SPDX-License-Identifier: MIT
#include "settings/SettingsFilePath.h"

namespace tolvik {

std::filesystem::path SettingsFilePath() {
    // The executable's own path, so the file is found whatever the current directory is.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "TOLVIK.ini";
}

} // namespace tolvik
