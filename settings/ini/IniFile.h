// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini/EIniFileException.h"
#include "settings/ini/LinkRule.h"
#include "settings/ini/SettingsStore.h"

#include <cstddef>
#include <filesystem>

namespace tolvik {

// An INI file read and written one key at a time. Every access opens the file afresh and
// releases it; nothing is cached. A missing file, section or key reads as the fallback;
// the first write creates the file. A symbolic link there is written through only as LinkRule
// allows, judged against the link there when the IniFile was made.
class IniFile : public SettingsStore {
public:
    // Values come back cut at their first NUL character, and to this many characters; any
    // value read can be written back to the file it came from.
    static constexpr std::size_t MaxValueLength = 2047;

    explicit IniFile(const std::filesystem::path& file);

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const override;
    Entries ReadEntries(const std::string& section) const override;
    // Not cut: NUL characters and any length kept.
    std::string ReadWholeString(const std::string& section, const std::string& key,
                                const std::string& fallback) const override;
    // Changes only this key's value and replaces the file in one step; throws
    // EIniFileException when it cannot, and std::invalid_argument for a name or value that
    // would break the file's lines.
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;

private:
    std::filesystem::path file_;
    LinkRule links_;
};

} // namespace tolvik
