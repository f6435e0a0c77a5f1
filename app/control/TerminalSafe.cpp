// SPDX-License-Identifier: MIT
#include "app/control/TerminalSafe.h"

#include <QList>

namespace tolvik {

namespace {

bool Hides(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

} // namespace

QString TerminalSafe(const QString& text) {
    QString shown;
    const QList<uint> characters = text.toUcs4();
    for (const char32_t c : characters) {
        if (!Hides(c))
            shown += QString::fromUcs4(&c, 1);
        else if (c < 0x100)
            shown += QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u{%1}").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

} // namespace tolvik
