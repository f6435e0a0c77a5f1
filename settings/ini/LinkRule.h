// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvik {

// Which symbolic link the writes of a file may follow. A link that was there from the start,
// to a file beside it of the link's own owner (a second name kept for another tool, say), is
// followed, as it always was. No other link is: not one put in place since (whoever can write
// the folder could point it at any file the program may write, /etc/passwd for root), nor one
// that leads out of the folder or to a file of another owner.
class LinkRule {
public:
    // Takes note of the link at `file` now, at the start.
    explicit LinkRule(const std::filesystem::path& file);

    struct Place {
        // Where the write goes: the file itself when it is no link, else the file its links
        // end at; nullopt when the write is refused.
        std::optional<std::filesystem::path> file;
        // Why it is refused, in plain words with what to do; empty when that needs no words
        // (a loop of links, a device or FIFO at their end: "Unable to write to" says it).
        std::string reason;
    };
    // Where a write goes now.
    [[nodiscard]] Place WritePlace() const;

private:
    std::filesystem::path file_;
    std::optional<std::filesystem::path> followed_; // where the link there at the start led
};

} // namespace tolvik
