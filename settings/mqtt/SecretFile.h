// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace tolvik {

// A secret read from a file of its own, as ssh takes a key: only from a regular file that
// belongs to the user the program runs as and that nobody else may read or write. A link, a
// device or a pipe is refused without waiting on it.
struct SecretRead {
    std::string secret;  // the file's first line, without its line end
    std::string problem; // why the file was refused, naming it; empty when read
};

inline constexpr std::size_t SecretFileLimit = 4096;

SecretRead ReadSecretFile(const std::filesystem::path& file);

} // namespace tolvik
