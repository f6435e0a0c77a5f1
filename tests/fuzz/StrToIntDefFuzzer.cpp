// SPDX-License-Identifier: MIT
// Reads arbitrary text as a stored value and compares with a plain model built on the C
// library: leading blanks, one sign, then decimal digits in the signed 32-bit range, or
// hexadecimal digits after $, x, X, 0x or 0X worth at most 32 bits, which wrap into the
// signed range; anything else gives the fallback.
#include "settings/ini/StrToIntDef.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>

using namespace tolvik;

namespace {

bool AllOf(const std::string& digits, const char* allowed) {
    return !digits.empty() && digits.find_first_not_of(allowed) == std::string::npos;
}

std::optional<int> Model(std::string text) {
    text.erase(0, text.find_first_not_of(" \t") == std::string::npos
                      ? text.size()
                      : text.find_first_not_of(" \t"));
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    std::size_t prefix = 0;
    if (text.starts_with("0x") || text.starts_with("0X"))
        prefix = 2;
    else if (text.starts_with("$") || text.starts_with("x") || text.starts_with("X"))
        prefix = 1;
    const std::string digits = text.substr(prefix);

    errno = 0;
    if (prefix > 0) {
        if (!AllOf(digits, "0123456789abcdefABCDEF"))
            return std::nullopt;
        const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 16);
        if (errno == ERANGE || value > UINT32_MAX)
            return std::nullopt;
        const std::uint32_t bits = static_cast<std::uint32_t>(value);
        return static_cast<int>(negative ? 0u - bits : bits);
    }
    if (!AllOf(digits, "0123456789"))
        return std::nullopt;
    const long long value =
        std::strtoll((std::string(negative ? "-" : "") + digits).c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int fallback = input.ConsumeIntegral<int>();
    const std::string text = input.ConsumeRemainingBytesAsString();

    const std::optional<int> expected = Model(text);
    if (StrToIntDef(text, fallback) != expected.value_or(fallback))
        std::abort();
    // A second fallback tells a read number that happens to equal the first one from a miss.
    if (StrToIntDef(text, ~fallback) != expected.value_or(~fallback))
        std::abort();
    return 0;
}
