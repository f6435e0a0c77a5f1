// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace tolvik {

// A small file named in the settings (a password, a CA), read without ever waiting on it: it
// is opened non-blocking, must be a regular file, and is read only up to its limit.
struct SmallFileRead {
    std::string text;
    // Why it was refused, as words that follow the file's name ("is not a regular file");
    // empty when read.
    std::string problem;
    bool tooLarge = false; // refused for its size: the caller says for what it is too large
    bool isLink = false;   // refused as a link, when links are not followed
};

struct SmallFileRules {
    std::size_t limit = 0;
    bool followLinks = true;
    // Looks at the open file's status; an empty answer lets the read go on.
    std::function<std::string(const struct stat&)> check;
};

SmallFileRead ReadSmallFile(const std::filesystem::path& file, const SmallFileRules& rules);

} // namespace tolvik
