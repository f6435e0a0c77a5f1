// SPDX-License-Identifier: MIT
#include "app/text/SafeText.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tolvik;

namespace {

// One character of the Basic Multilingual Plane as UTF-8, written out here: Qt's own
// conversions drop a byte order mark.
std::string Utf8(char32_t c) {
    if (c < 0x80)
        return std::string(1, static_cast<char>(c));
    if (c < 0x800)
        return {static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f))};
    return {static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
            static_cast<char>(0x80 | (c & 0x3f))};
}

struct Case {
    std::string what;
    std::string text; // UTF-8, or bytes that are not
    std::string shown;
    QString qtText = {}; // the same text as Qt holds it, for the character cases
};

// Every character of the unsafe set, one case each, with its neighbours that stay.
// "a", the text, "b": built piece by piece, as GCC 12 at -O3 warns falsely on a short literal
// joined to a string.
std::string Between(const std::string& text) {
    std::string framed = "a";
    framed += text;
    framed += 'b';
    return framed;
}

std::vector<Case> CharacterCases() {
    std::vector<Case> cases;
    const auto escaped = [&](char32_t c, const char* shown) {
        std::string what = "U+";
        what += QString::number(static_cast<uint>(c), 16).toStdString();
        cases.push_back({what, Between(Utf8(c)), Between(shown),
                         QStringLiteral("a") + QChar(static_cast<char16_t>(c)) + u'b'});
    };
    const auto kept = [&](char32_t c) {
        std::string what = "kept U+";
        what += QString::number(static_cast<uint>(c), 16).toStdString();
        cases.push_back({what, Between(Utf8(c)), Between(Utf8(c)),
                         QStringLiteral("a") + QChar(static_cast<char16_t>(c)) + u'b'});
    };
    for (char32_t c = 0; c < 0x20; ++c) {
        char shown[16] = {};
        std::snprintf(shown, sizeof shown, "\\x%02x", static_cast<unsigned>(c));
        escaped(c, shown);
    }
    for (char32_t c = 0x7f; c <= 0x9f; ++c) {
        char shown[16] = {};
        std::snprintf(shown, sizeof shown, "\\x%02x", static_cast<unsigned>(c));
        escaped(c, shown);
    }
    const std::vector<std::pair<char32_t, char32_t>> ranges = {
        {0x061c, 0x061c}, {0x180e, 0x180e}, {0x200b, 0x200b}, {0x200e, 0x200f}, {0x2028, 0x202e},
        {0x2060, 0x2064}, {0x2066, 0x206f}, {0xfeff, 0xfeff}, {0xfff9, 0xfffb},
    };
    for (const auto& [first, last] : ranges) {
        for (char32_t c = first; c <= last; ++c) {
            char shown[32] = {};
            std::snprintf(shown, sizeof shown, "\\u{%04x}", static_cast<unsigned>(c));
            escaped(c, shown);
        }
        kept(first - 1);
        kept(last + 1);
    }
    kept(0x20);
    kept(0x7e);
    kept(0xa0);
    return cases;
}

// Text that stays as it is, and bytes that are no UTF-8.
const std::vector<Case> TextCases = {
    {"plain", "Pump 2, hall", "Pump 2, hall"},
    {"markup stays text", "<b>x</b>", "<b>x</b>"},
    {"letters of other scripts",
     "Heizung S\xc3\xbc"
     "d \xd7\xa9\xd7\x9c",
     "Heizung S\xc3\xbc"
     "d \xd7\xa9\xd7\x9c"},
    {"emoji", "\xf0\x9f\x92\xa1", "\xf0\x9f\x92\xa1"},
    {"an emoji sequence joined by U+200D", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x94\xa7",
     "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x94\xa7"},
    {"an escape sequence", "red\x1b[31mtext", "red\\x1b[31mtext"},
    {"a backslash stays", "a\\x1b", "a\\x1b"},
    {"a stray continuation byte", "a\x80z", "a\\x80z"},
    {"a cut sequence", "a\xe2\x80", "a\\xe2\\x80"},
    {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"a byte never in UTF-8", "\xff", "\\xff"},
};

// The one form every face shows: from UTF-8 (the settings file, the system, MQTT) and from
// Qt's text (the serial port list, the bus), the same.
TEST(SafeTextTest, WritesOutExactlyTheUnsafeCharacters) {
    std::vector<Case> cases = CharacterCases();
    cases.insert(cases.end(), TextCases.begin(), TextCases.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SafeUtf8(c.text), c.shown);
        EXPECT_EQ(SafeText(std::string_view(c.text)), QString::fromStdString(c.shown));
    }
    for (const Case& c : CharacterCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SafeText(c.qtText), QString::fromStdString(c.shown));
    }
}

TEST(SafeTextTest, KeepsNulsAndEmptyText) {
    EXPECT_EQ(SafeUtf8(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(SafeUtf8(""), "");
    EXPECT_EQ(SafeText(QString()), QString());
}

} // namespace
