// SPDX-License-Identifier: MIT
#include "settings/mqtt/SecretFile.h"

#include "settings/mqtt/SmallFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

// Reads a password from the first line of a file, after ReadSmallFile has applied the limit, the
// ban on links and the ownership check given here. Each refusal returns an empty secret and a
// problem that names the file, so the caller can tell the outcome from the problem alone.
SecretRead Refused(const std::filesystem::path& file, const std::string& why) {
    return {.secret = {}, .problem = "password file " + file.string() + " " + why};
}

} // namespace

SecretRead ReadSecretFile(const std::filesystem::path& file) {
    // Not through a link: a link could lead anywhere.
    const SmallFileRead read =
        ReadSmallFile(file, {.limit = SecretFileLimit,
                             .followLinks = false,
                             .check = [](const struct stat& status) -> std::string {
                                 // The effective user is the one whose rights the program opens
                                 // files with.
                                 if (status.st_uid != ::geteuid())
                                     return "belongs to another user; it must be your own";
                                 // Any single bit for group or others refuses the file: 0600 and
                                 // 0400 pass, 0640 does not.
                                 if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
                                     return "may be read or written by others; make it yours "
                                            "alone (chmod 600)";
                                 return {};
                             }});
    // A link and a large file also carry a general problem, so their own words must be chosen
    // first.
    if (read.isLink)
        return Refused(file, "is a symbolic link; name the file itself");
    if (read.tooLarge)
        return Refused(file, "is too large for a password");
    if (!read.problem.empty())
        return Refused(file, read.problem);
    // Without a line end, find_first_of gives npos and the whole text is taken. An empty first
    // line is refused even if more lines follow.
    std::string text = read.text.substr(0, read.text.find_first_of("\r\n"));
    if (text.empty())
        return Refused(file, "holds no password on its first line");
    return {.secret = text, .problem = {}};
}

} // namespace tolvik
