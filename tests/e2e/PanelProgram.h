// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace tolvik::testing {

// Copies the built program to `program`, and the window library beside it, where a program
// outside an install looks for it: a panel in a folder of its own, with its own settings file.
void CopyPanelProgram(const std::filesystem::path& program);

} // namespace tolvik::testing
