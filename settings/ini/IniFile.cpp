// SPDX-License-Identifier: MIT
#include "settings/ini/IniFile.h"

#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniText.h"

#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tolvik {

namespace {

void RequireSingleLine(const std::string& text, const char* what) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw std::invalid_argument(std::string("INI ") + what +
                                    " must not hold CR, LF or NUL characters");
}

} // namespace

IniFile::IniFile(const std::filesystem::path& file)
    : file_(std::filesystem::absolute(file)), links_(file_) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
    std::optional<std::string> found;
    try {
        if (const std::optional<std::string> text = ReadFileBytes(file_))
            found = FindIniValue(*text, section, key);
    } catch (const std::system_error&) {
        // An unreadable file reads like a missing one.
    }
    // As through a C string: a name read with a NUL in it could neither open its own device
    // nor be written back.
    return CutIniValue(found.value_or(fallback), MaxValueLength);
}

SettingsStore::Entries IniFile::ReadEntries(const std::string& section) const {
    Entries entries;
    try {
        if (const std::optional<std::string> text = ReadFileBytes(file_))
            for (IniEntry& entry : ListIniEntries(*text, section))
                entries.emplace_back(std::move(entry.key),
                                     entry.value
                                         ? std::optional(CutIniValue(*entry.value, MaxValueLength))
                                         : std::nullopt);
    } catch (const std::system_error&) {
        // An unreadable file reads like a missing one.
    }
    return entries;
}

std::string IniFile::ReadWholeString(const std::string& section, const std::string& key,
                                     const std::string& fallback) const {
    std::optional<std::string> found;
    try {
        if (const std::optional<std::string> text = ReadFileBytes(file_))
            found = FindIniValue(*text, section, key);
    } catch (const std::system_error&) {
        // An unreadable file reads like a missing one.
    }
    return found.value_or(fallback);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    RequireSingleLine(section, "section names");
    RequireSingleLine(key, "key names");

    // Refused before anything is read: what a link leads to stays untouched.
    const LinkRule::Place place = links_.WritePlace();
    if (!place.file)
        throw place.reason.empty() ? EIniFileException(file_)
                                   : EIniFileException(file_, place.reason);
    std::optional<std::string> old;
    try {
        // Not through a link that appeared since: the content read is the content replaced.
        old = ReadFileBytesUnfollowed(*place.file);
    } catch (const std::system_error&) {
        // Without the old content the other keys could not be kept.
        throw EIniFileException(file_);
    }
    // Every value read from this file fits it, so a value read can always be written back.
    if (!IniValueFits(old.value_or(""), value))
        throw std::invalid_argument("INI values must not hold LF or NUL characters, begin or end "
                                    "with CR, or hold CR where lines end at CR");
    const std::string updated = SetIniValue(old.value_or(""), section, key, value);
    if (old == updated)
        return;
    if (!ReplaceFileBytes(*place.file, updated))
        throw EIniFileException(file_);
}

} // namespace tolvik
