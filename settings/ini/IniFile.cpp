#include "settings/ini/IniFile.h"

#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniText.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace tolvik {

namespace {

void RequireSingleLine(const std::string& text, const char* what) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw std::invalid_argument(std::string("INI ") + what +
                                    " must not hold CR, LF or NUL characters");
}

} // namespace

IniFile::IniFile(const std::filesystem::path& file) : file_(std::filesystem::absolute(file)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
    std::optional<std::string> found;
    try {
        if (const std::optional<std::string> text = ReadFileBytes(file_))
            found = FindIniValue(*text, section, key);
    } catch (const std::system_error&) {
        // An unreadable file reads like a missing one.
    }
    std::string value = found.value_or(fallback);
    // As through a C string: a name read with a NUL in it could neither open its own device
    // nor be written back.
    value.resize(std::min(value.find('\0'), value.size()));
    if (value.size() > MaxValueLength)
        value.resize(MaxValueLength);
    return value;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    RequireSingleLine(section, "section names");
    RequireSingleLine(key, "key names");
    RequireSingleLine(value, "values");

    std::optional<std::string> old;
    try {
        old = ReadFileBytes(file_);
    } catch (const std::system_error&) {
        // Without the old content the other keys could not be kept.
        throw EIniFileException(file_);
    }
    const std::string updated = SetIniValue(old.value_or(""), section, key, value);
    if (old == updated)
        return;
    if (!ReplaceFileBytes(file_, updated))
        throw EIniFileException(file_);
}

} // namespace tolvik
