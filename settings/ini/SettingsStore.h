// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// Named text values in sections, as an INI file keeps them.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The value, or fallback when the section or key is missing.
    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const = 0;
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
