// SPDX-License-Identifier: MIT
#include "tools/board-sim/EscapedBytes.h"

namespace tolvik {

// Builds printable text from raw bytes in one pass: named escapes come first, then printable
// ASCII, then two hex digits for the rest. Escaping the backslash itself keeps a received \t apart
// from a real tab.
std::string EscapedBytes(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // Plain char may be signed, and a negative value would index outside Hex.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '"':
            text += "\\\"";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\n':
            text += "\\n";
            break;
        default:
            if (byte >= 0x20 && byte < 0x7f) {
                text += c;
            } else {
                text += "\\x";
                // High half first: byte 0x1b gives 1, then b.
                text += Hex[byte >> 4];
                text += Hex[byte & 0x0f];
            }
        }
    }
    return text;
}

} // namespace tolvik
