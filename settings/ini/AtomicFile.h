#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik {

// The whole file; nullopt when it does not exist. Throws std::system_error when it exists
// but cannot be read.
[[nodiscard]] std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// Replaces the file's content in one step, so that no reader and no crash ever sees a torn
// or empty file. A symbolic link keeps pointing at its target, which gets the new content.
// Returns false when the file cannot be written.
[[nodiscard]] bool ReplaceFileBytes(const std::filesystem::path& file, std::string_view bytes);

} // namespace tolvik
