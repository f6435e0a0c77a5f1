// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tolvik {

struct Options {
    std::string path;
    bool log = false;
    bool help = false;
    bool version = false;
    // Set when the arguments make no sense; the text says why.
    std::string error;
};

Options ParseOptions(const std::vector<std::string>& arguments);
std::string HelpText();

} // namespace tolvik
