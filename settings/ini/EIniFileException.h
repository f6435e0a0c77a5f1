// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tolvik {

// A settings file that cannot be written.
class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const std::filesystem::path& file)
        : std::runtime_error("Unable to write to " + file.string()) {}
    // With why, and what to do, in plain words.
    EIniFileException(const std::filesystem::path& file, const std::string& reason)
        : std::runtime_error("Unable to write to " + file.string() + ": " + reason) {}
};

} // namespace tolvik
