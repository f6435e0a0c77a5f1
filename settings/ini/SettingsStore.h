// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvik {

// Named text values in sections, as an INI file keeps them.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The value, or fallback when the section or key is missing.
    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const = 0;
    // Every line of a section in order, as key and value (read as ReadString reads them); a
    // line without '=' is its text and no value. Empty when the file or section is missing.
    using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;
    virtual Entries ReadEntries(const std::string& section) const = 0;
    // The value with every byte the store holds, where ReadString may cut it: for a value
    // that must be refused rather than used cut.
    virtual std::string ReadWholeString(const std::string& section, const std::string& key,
                                        const std::string& fallback) const {
        return ReadString(section, key, fallback);
    }
    // Throws when the value cannot be written.
    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
};

} // namespace tolvik
