// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tolvik::testing {

// Section -> key -> value, as a reader of the file would see it.
using IniSnapshot = std::map<std::string, std::map<std::string, std::string>>;

// Empty when the file does not exist.
IniSnapshot ReadIni(const std::filesystem::path& file);

} // namespace tolvik::testing
