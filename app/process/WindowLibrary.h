// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <vector>

namespace tolvik {

// Where the window library may lie for a program in `programFolder`, in the order looked at:
// the private library folder of an install (../lib/.../tolvik), then the program's own folder
// (a build tree).
std::vector<std::filesystem::path> WindowLibraryPlaces(const std::filesystem::path& programFolder);

// Opens the window library found for the running program and runs its window; only then are
// Qt's GUI libraries loaded. Returns the window's exit status, or 1 with one line on stderr
// when no window library is installed or it cannot be opened.
int RunWindowLibrary(int argc, char* argv[]);

} // namespace tolvik
