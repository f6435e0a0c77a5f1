// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

// Lines: in a text that holds an LF, lines end at LF (a CR right before it belongs to the line
// end, as does a CR that ends the text), and any other CR is part of its line; in a text
// without LF (old editors), lines end at CR. A UTF-8 byte-order mark at the start is no part
// of the first line.

// The value of a key in the text of an INI file: names match ignoring ASCII case, blanks and
// CRs around names and value are dropped, and so are quotes (' or ") that enclose the whole
// value, and then any CR left at either end. The first matching section and, in it, the first
// matching key count.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// One line of a section as FindIniValue reads it: its key and value, or for a line without
// '=' its text as the key and no value.
struct IniEntry {
    std::string key;
    std::optional<std::string> value;
    bool operator==(const IniEntry&) const = default;
};

// Every entry of the first matching section, in the file's order, repeated keys included.
std::vector<IniEntry> ListIniEntries(std::string_view text, std::string_view section);

// The value as read through a C string buffer of maxLength + 1 bytes: up to its first NUL and
// at most maxLength characters, without the CRs such a cut may leave at its end. A value
// found in a text and cut so always fits that text (IniValueFits): whatever is read can be
// written back.
std::string CutIniValue(std::string_view value, std::size_t maxLength);

// Whether SetIniValue can put the value into the text without adding, splitting or joining
// lines: no LF or NUL, no CR at either end, and no CR at all where lines end at CR.
bool IniValueFits(std::string_view text, std::string_view value);

// The text with the key set to value. Everything else stays byte for byte: an existing key
// keeps its line up to the '='; a new key goes after the last key of its section; a new
// section goes at the end, after a blank line. New lines use the text's own line end (LF in a
// text that has none).
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

} // namespace tolvik
