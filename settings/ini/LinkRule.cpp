// SPDX-License-Identifier: MIT
#include "settings/ini/LinkRule.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace tolvik {

namespace {

namespace fs = std::filesystem;

// Walks a chain of symbolic links hop by hop and decides from what it meets whether a write may go
// through it. The constructor walks the chain once and keeps its end only if the chain passed the
// rules at that time. WritePlace walks it afresh on each call and compares the new end with the
// kept one, so a link changed between two calls shows up at the next call.
constexpr int MaxLinkHops = 40;

// The chain of links at a file, as it is now.
struct Chain {
    bool isLink = false;
    std::optional<fs::path> end;     // the regular or missing file it ends at; nullopt: none
    std::optional<fs::path> outside; // the first hop out of the first link's folder
    std::optional<fs::path> foreign; // the first hop of another owner than the first link's
};

// Compares device and inode, not path text, so two spellings of one folder (with "..", or through
// a linked folder) count as the same.
bool InFolder(const struct stat& folder, const fs::path& path) {
    struct stat st {};
    return ::stat(path.parent_path().c_str(), &st) == 0 && st.st_dev == folder.st_dev &&
           st.st_ino == folder.st_ino;
}

Chain Follow(const fs::path& file) {
    Chain chain;
    struct stat at {};
    // A file that is missing ends at itself too, so a first write can create it.
    if (::lstat(file.c_str(), &at) != 0 || !S_ISLNK(at.st_mode)) {
        chain.end = file;
        return chain;
    }
    chain.isLink = true;
    struct stat folder {};
    if (::stat(file.parent_path().c_str(), &folder) != 0)
        return chain;
    const uid_t owner = at.st_uid;
    fs::path path = file;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error)
            return chain;
        // A relative target counts from the folder of the link that holds it, not from the working
        // directory: /a/b/x pointing to y gives /a/b/y.
        path = target.is_absolute() ? target : path.parent_path() / target;
        // Tested at every hop and before the lstat below, so a chain that leaves the folder and
        // comes back, or ends at a missing file elsewhere, is still marked.
        if (!chain.outside && !InFolder(folder, path))
            chain.outside = path;
        if (::lstat(path.c_str(), &at) != 0) {
            if (errno == ENOENT)
                chain.end = path; // the first write creates it
            return chain;
        }
        if (!chain.foreign && at.st_uid != owner)
            chain.foreign = path;
        if (S_ISREG(at.st_mode)) {
            chain.end = path;
            return chain;
        }
        if (!S_ISLNK(at.st_mode))
            return chain; // a device, a FIFO, a folder: never written
    }
    return chain; // a loop
}

bool MayFollow(const Chain& chain) {
    return chain.end && !chain.outside && !chain.foreign;
}

constexpr const char* Advice = "; the panel writes through a link only to a file in the link's "
                               "own folder with the link's owner. Replace the link with the file "
                               "itself";

} // namespace

LinkRule::LinkRule(const fs::path& file) : file_(file) {
    const Chain chain = Follow(file_);
    if (chain.isLink && MayFollow(chain))
        followed_ = chain.end;
}

LinkRule::Place LinkRule::WritePlace() const {
    const Chain chain = Follow(file_);
    if (!chain.isLink)
        return {file_, {}};
    // Comes first: a chain without an end is refused without words even if it also left the
    // folder.
    if (!chain.end)
        return {std::nullopt, {}};
    if (chain.outside)
        return {std::nullopt, "it is a symbolic link to " + chain.outside->string() +
                                  ", outside its folder" + Advice};
    if (chain.foreign)
        return {std::nullopt, "it is a symbolic link to " + chain.foreign->string() +
                                  ", which belongs to another user than the link" + Advice};
    // followed_ is empty when the file was no link at the start, so any link found now differs
    // from it and is refused.
    if (followed_ != chain.end)
        return {std::nullopt,
                "it was replaced by a symbolic link (to " + chain.end->string() +
                    ") while the panel ran, and only a link that was there at its start is "
                    "followed. Put the file itself back in its place, or start the panel again "
                    "if you made the link"};
    return {chain.end, {}};
}

} // namespace tolvik
