// SPDX-License-Identifier: MIT
#include "tests/e2e/PanelProgram.h"

namespace tolvik::testing {

// Puts a runnable panel in a folder; copy_file throws if either target exists, so each copy needs
// a fresh folder.
void CopyPanelProgram(const std::filesystem::path& program) {
    const std::filesystem::path library = TOLVIK_WINDOW_LIBRARY;
    std::filesystem::copy_file(TOLVIK_PANEL_BINARY, program);
    std::filesystem::copy_file(library, program.parent_path() / library.filename());
}

} // namespace tolvik::testing
