// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tolvik {

// Whether the file named by CaFile can be handed to TLS: a regular file that can be read and
// holds a PEM certificate. Looked at without waiting: a pipe or a device is refused, never
// opened for a blocking read, so a wrong name cannot hang the panel. Empty when usable,
// otherwise why not, naming the file and what to do.
std::string CaFileProblem(const std::filesystem::path& file);

// Far more than a system's whole bundle of CAs.
inline constexpr std::size_t CaFileLimit = 4 << 20;

} // namespace tolvik
