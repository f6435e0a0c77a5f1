// SPDX-License-Identifier: MIT
#include "app/control/PrintableText.h"

#include <QList>

namespace tolvik {

namespace {

// Rewrites a text code point by code point: control and direction characters become hex escapes,
// the rest is copied. The UTF-8 overload converts and hands over to the QString one, so both apply
// the same rules. A backslash already in the text is not doubled, so the result is for showing,
// not for reading back.
bool IsDirectionControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString Printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (IsControl(c))
            shown += QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
        else if (IsDirectionControl(c))
            shown += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

QString Printable(const std::string& utf8) {
    return Printable(QString::fromStdString(utf8));
}

} // namespace tolvik
