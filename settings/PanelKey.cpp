// SPDX-License-Identifier: MIT
#include "settings/PanelKey.h"

#include "link/SystemFile.h"

#include <cstdint>
#include <cstdio>

namespace tolvik {

namespace {

// Derives a panel's key by running one FNV-1a hash over the machine id, a separator and the
// normalized path, and reads that id from the first file with a non-blank first line. Changing the
// constants, the order of the parts or the final mask changes every key.
constexpr std::uint64_t FnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t FnvPrime = 1099511628211ULL;

// Takes the running hash and returns it advanced, so chained calls give the same result as one
// call over the joined text.
std::uint64_t Digest(std::uint64_t hash, const std::string& text) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= FnvPrime;
    }
    return hash;
}

std::string Trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // The last non-blank exists because a first one was found; " ab\n" has first 1 and last 2, so
    // 2 characters are kept.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::string PanelKey(const std::string& machineId,
                     const std::filesystem::path& absoluteSettingsFile) {
    std::uint64_t hash = Digest(FnvOffset, machineId);
    // A NUL between the two, which neither holds, so no other pair makes the same text.
    hash = Digest(hash, std::string(1, '\0'));
    hash = Digest(hash, absoluteSettingsFile.lexically_normal().string());
    char key[32] = {};
    // The mask keeps the low 48 bits, which is at most 12 hex digits, and the zero padding makes
    // it exactly 12.
    std::snprintf(key, sizeof key, "%012llx",
                  static_cast<unsigned long long>(hash & 0xffffffffffffULL));
    return key;
}

std::string ReadMachineId(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        const std::optional<std::string> text = ReadSystemFile(file.string(), 4096);
        if (!text)
            continue;
        // A file that reads but has a blank first line doesn't end the search; the next one is
        // tried.
        if (std::string id = Trimmed(std::string(FirstLine(*text))); !id.empty())
            return id;
    }
    return {};
}

} // namespace tolvik
