// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tolvik {

// A settings file that cannot be written.
class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const std::filesystem::path& file)
        : std::runtime_error("Unable to write to " + file.string()) {}
};

} // namespace tolvik
