// SPDX-License-Identifier: MIT
#include "app/text/SafeText.h"

#include <QList>

namespace tolvik {

namespace {

// Turns outside text into text that can be shown, one code point at a time. UTF-16 input is split
// by toUcs4 and byte input by Utf8Sequence; both then go through Append, which asks UnsafeToShow
// and either copies the character or writes its escape. Bytes that do not decode go straight to
// the escape.
void AppendEscape(QString& shown, char32_t c) {
    if (c < 0x100)
        shown += QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
    else
        shown += QStringLiteral("\\u{%1}").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
}

void Append(QString& shown, char32_t c) {
    if (UnsafeToShow(c))
        AppendEscape(shown, c);
    else
        shown += QString::fromUcs4(&c, 1);
}

// The length of the valid UTF-8 sequence at `at`, its code point in `code`; 0 when the bytes
// there are not one (a stray continuation, a cut sequence, an overlong form, a surrogate).
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xe0) == 0xc0 ? 2
                               : (lead & 0xf0) == 0xe0 ? 3
                               : (lead & 0xf8) == 0xf0 ? 4
                                                       : 0;
    // Tested before the loop reads the following bytes, so a sequence cut off by the end of the
    // text is never read past it.
    if (length == 0 || at + length > text.size())
        return 0;
    // The shift leaves the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    // E2 80 AE starts as 0x02, grows to 0x80 and ends as 0x202e.
    code = length == 1 ? lead : lead & (0x7fU >> length);
    for (std::size_t next = 1; next < length; ++next) {
        const auto part = static_cast<unsigned char>(text[at + next]);
        if ((part & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (part & 0x3fU);
    }
    // Indexed by length: C0 AF decodes to 0x2f, below the 0x80 that two bytes must reach, so it is
    // refused.
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

} // namespace

bool UnsafeToShow(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x180e || c == 0x200b ||
           c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb);
}

QString SafeText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        Append(shown, c);
    return shown;
}

QString SafeText(std::string_view utf8) {
    QString shown;
    shown.reserve(static_cast<qsizetype>(utf8.size()));
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(utf8, at, code);
        if (length == 0) {
            // Without the cast a byte such as 0xff could be negative as a char and become a huge
            // code point. Only this one byte is skipped, so a valid sequence right after it is
            // still read.
            AppendEscape(shown, static_cast<unsigned char>(utf8[at]));
            ++at;
        } else {
            Append(shown, code);
            at += length;
        }
    }
    return shown;
}

std::string SafeUtf8(std::string_view utf8) {
    return SafeText(utf8).toStdString();
}

} // namespace tolvik
