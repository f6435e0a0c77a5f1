// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace tolvik {

// TOLVIK.ini in the folder of the running executable.
std::filesystem::path SettingsFilePath();

} // namespace tolvik
