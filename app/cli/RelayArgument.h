// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace tolvik {

// The relay a command names: a number 1..8, or the name a relay has in [Names].
struct RelayArgument {
    int relay = 0; // 1..8 when found
    QString error; // why not, when relay is 0

    // Digits only: a relay number, which needs no names to check.
    static bool IsNumber(const QString& text);
    // A number must lie in 1..8; anything else must equal exactly one relay's name, ignoring
    // case. names holds the eight names, relay 1 first, empty where a relay has none.
    static RelayArgument Find(const QString& text, const QStringList& names);
};

} // namespace tolvik
