// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace tolvik {

// Names a command cannot reach a relay by: one of digits only (numbers win: "7" is relay 7),
// and one that another relay's name equals, ignoring case (ambiguous). names holds the eight
// names, relay 1 first, empty where a relay has none.
struct NameReach {
    // Why relay's name does not reach it, e.g. "a number: use 2"; empty when it does or
    // when the relay has no name.
    static QString Problem(const QStringList& names, int relay);
    // One line for each relay whose name does not reach it, for the log at start.
    static QStringList Warnings(const QStringList& names);
};

} // namespace tolvik
