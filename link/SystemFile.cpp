// SPDX-License-Identifier: MIT
#include "link/SystemFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace tolvik {

std::optional<std::string> ReadSystemFile(const std::string& path, std::size_t limit) {
    // Non-blocking, so a FIFO put in a file's place cannot hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk{};
    // A read may return less than asked, so this goes on to the end of the file or the limit. With
    // a limit of 5000, full reads bring 4096 and then 904 bytes. Reaching the limit is no failure:
    // the caller gets the cut text with no sign of the cut.
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, chunk.data(), std::min(chunk.size(), limit - text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        // What was read so far is dropped, so a caller never takes the part before an error for
        // the whole file.
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string_view FirstLine(std::string_view text) {
    return text.substr(0, text.find('\n'));
}

// The words are views into the caller's text, which must outlive them.
std::vector<std::string_view> WordsOf(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    std::vector<std::string_view> words;
    for (std::size_t start = text.find_first_not_of(blanks); start != std::string_view::npos;) {
        const std::size_t end = text.find_first_of(blanks, start);
        words.push_back(text.substr(start, end - start));
        // A last word with no blank after it leaves end at npos; substr above clamps the length to
        // the text, and npos here ends the loop.
        start = end == std::string_view::npos ? end : text.find_first_not_of(blanks, end);
    }
    return words;
}

template <typename Number> std::optional<Number> NumberOf(std::string_view word) {
    Number number{};
    const char* const end = word.data() + word.size();
    // from_chars skips no blanks and takes no plus sign. "12x" stops before the end and is
    // refused, as is a value too large for Number.
    const auto [stop, error] = std::from_chars(word.data(), end, number);
    if (word.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return number;
}

// The template's body is visible only in this file, so a further number type needs its own line
// here or it will not link.
template std::optional<long> NumberOf<long>(std::string_view);
template std::optional<long long> NumberOf<long long>(std::string_view);
template std::optional<unsigned long long> NumberOf<unsigned long long>(std::string_view);

} // namespace tolvik
