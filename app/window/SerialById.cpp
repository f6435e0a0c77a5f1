// SPDX-License-Identifier: MIT
#include "app/window/SerialById.h"

#include <system_error>

namespace tolvik {

// Resolves each entry of the folder to its device node and maps that node to the entry's path.
std::map<std::string, std::string> SerialByIdNames(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path device = fs::canonical(it->path(), error);
        if (error) { // a dangling link: its adapter is gone
            // The loop condition tests the same error, so leaving it set would end the walk here.
            error.clear();
            continue;
        }
        // When two links lead to one node, the first one met is kept.
        names.emplace(device.string(), it->path().string());
    }
    return names;
}

} // namespace tolvik
