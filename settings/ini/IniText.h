#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvik {

// The value of a key in the text of an INI file: names match ignoring ASCII case, blanks
// around names and value are dropped, and so are quotes (' or ") that enclose the whole
// value. The first matching section and, in it, the first matching key count.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// The text with the key set to value. Everything else stays byte for byte: an existing key
// keeps its line up to the '='; a new key goes after the last key of its section; a new
// section goes at the end, after a blank line. New lines use the text's own line end.
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

} // namespace tolvik
