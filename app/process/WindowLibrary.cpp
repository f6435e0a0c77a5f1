// SPDX-License-Identifier: MIT
#include "app/process/WindowLibrary.h"

#include "app/process/LateLibrary.h"

#include <cstdio>
#include <system_error>

namespace tolvik {

namespace fs = std::filesystem;

namespace {

constexpr const char* LibraryName = "libtolvik-window.so";

} // namespace

std::vector<fs::path> WindowLibraryPlaces(const fs::path& programFolder) {
    return {(programFolder / TOLVIK_WINDOW_LIBRARY_DIR / LibraryName).lexically_normal(),
            programFolder / LibraryName};
}

int RunWindowLibrary(int argc, char* argv[]) {
    std::error_code failed;
    // The running executable's folder, never the current one, as for the settings file.
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    const std::vector<fs::path> places = WindowLibraryPlaces(program.parent_path());
    for (const fs::path& place : places) {
        if (!fs::exists(place, failed))
            continue;
        // Qt Widgets, Gui and what they bring find each other's symbols first: the program's
        // own libraries hold none of them.
        LateLibrary window(place.c_str(), LateLibrary::Lookup::OwnFirst);
        using Entry = int (*)(int, char*[]);
        const auto start = window.Find<Entry>("tolvik_window_main");
        if (start == nullptr) {
            std::fprintf(stderr, "tolvik: the window cannot be opened: %s\n",
                         window.Failure().c_str());
            return 1;
        }
        return start(argc, argv);
    }
    std::fprintf(stderr,
                 "tolvik: the window is not installed here (no %s); install the package "
                 "tolvik for it. Without a window: tolvik serve, and commands such as tolvik "
                 "status (tolvik --help).\n",
                 places.front().c_str());
    return 1;
}

} // namespace tolvik
