// SPDX-License-Identifier: MIT
#include "settings/ini/StrToIntDef.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace tolvik {

namespace {

// Turns text into an int in steps: leading blanks and one sign come off, a prefix chooses
// hexadecimal or decimal, and the chosen parser must accept every character left. The parsers
// answer nullopt for no digits, a foreign character or a number out of range, and StrToIntDef
// turns that into the fallback, so "12a" or "12 " does not yield 12.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Skips the hexadecimal prefix, if there is one.
bool TakeHexPrefix(std::string_view& text) {
    for (std::string_view prefix : {"$", "0x", "0X", "x", "X"})
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            return true;
        }
    return false;
}

// At most 32 bits, which then wrap into the signed range.
std::optional<std::uint32_t> ParseHex(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is,
        // and leading zeros do no harm.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<int> ParseDecimal(std::string_view digits, bool negative) {
    if (digits.empty())
        return std::nullopt;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not. The
    // minimum is widened before it is negated, since its opposite does not fit an int.
    const std::int64_t limit = negative
                                   ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                   : std::numeric_limits<int>::max();
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace

int StrToIntDef(std::string_view text, int fallback) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (TakeHexPrefix(text)) {
        const std::optional<std::uint32_t> value = ParseHex(text);
        if (!value)
            return fallback;
        // Negated while unsigned, where wrapping is defined: $FFFFFFFF gives -1, -$1 gives -1 and
        // -$FFFFFFFF gives 1.
        return static_cast<int>(negative ? 0u - *value : *value);
    }
    return ParseDecimal(text, negative).value_or(fallback);
}

} // namespace tolvik
