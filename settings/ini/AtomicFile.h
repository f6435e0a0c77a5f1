// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik {

// Far more than any settings file needs, and little enough that reading it stays quick.
inline constexpr std::size_t MaxFileBytes = std::size_t{4} * 1024 * 1024;

// The whole file; nullopt when it does not exist or is no regular file (a device, a FIFO, a
// socket, a folder), which is never waited for nor read. Throws std::system_error when it
// exists but cannot be read, and when it holds more than MaxFileBytes.
[[nodiscard]] std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);
// The same without following a symbolic link: one there throws (ELOOP), as for the content a
// write is about to replace.
[[nodiscard]] std::optional<std::string> ReadFileBytesUnfollowed(const std::filesystem::path& file);

// Replaces the file's content in one step, so that no reader and no crash ever sees a torn
// or empty file. Only a regular file is replaced, or a missing one created; anything else
// (a symbolic link among them: LinkRule says where a link's writes may go) is left as it is,
// and content larger than MaxFileBytes is not written. Returns false when the file cannot be
// written.
[[nodiscard]] bool ReplaceFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Removes the temporary files that writes of this file left behind when they were killed:
// beside the file the links end at, regular files of the running user named as
// ReplaceFileBytes names them (".NAME.XXXXXX") that no write in progress holds. Everything
// else stays.
void RemoveLeftoverTemporaries(const std::filesystem::path& file);

} // namespace tolvik
