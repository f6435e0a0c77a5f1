// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

// A small file of the system's (/proc/self/stat, /etc/machine-id), read whole with plain system
// calls. No C++ stream: the first one sets up the C++ locale, which a service would otherwise
// keep in memory for a few numbers. Nothing when it cannot be opened or read; at most `limit`
// bytes.
std::optional<std::string> ReadSystemFile(const std::string& path, std::size_t limit = 65536);

// The text before the first line break.
std::string_view FirstLine(std::string_view text);

// The words of a text, split at blanks, tabs and line breaks.
std::vector<std::string_view> WordsOf(std::string_view text);

// A whole word as a decimal number; nothing when it is not one or does not fit.
template <typename Number> std::optional<Number> NumberOf(std::string_view word);

} // namespace tolvik
