// SPDX-License-Identifier: MIT
#include "app/cli/NameReach.h"

#include "app/cli/RelayArgument.h"
#include "app/text/SafeText.h"
#include "relays/RelayCommand.h"

namespace tolvik {

// Tests relay names by the same rules RelayArgument::Find uses, digits first and then a comparison
// that ignores case, so a name reported here is one that Find would not resolve to its relay.
// Warnings asks Problem about each relay in turn and turns a non-empty answer into a log line.
QString NameReach::Problem(const QStringList& names, int relay) {
    // value() gives an empty string past the end, so a list shorter than eight reads as relays
    // without names.
    const QString name = names.value(relay - 1);
    if (name.isEmpty())
        return {};
    if (RelayArgument::IsNumber(name))
        return QStringLiteral("a number: use %1").arg(relay);
    QStringList others;
    // Both holders of a shared name are reported, each against the other: with "Pump" on 2 and
    // "pump" on 5, relay 2 gets "also the name of relay 5: use 2".
    for (int other = 1; other <= RelayCount; ++other)
        if (other != relay && names.value(other - 1).compare(name, Qt::CaseInsensitive) == 0)
            others.append(QString::number(other));
    if (others.isEmpty())
        return {};
    return QStringLiteral("also the name of relay %1: use %2")
        .arg(others.join(QStringLiteral(", ")))
        .arg(relay);
}

QStringList NameReach::Warnings(const QStringList& names) {
    QStringList warnings;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        const QString problem = Problem(names, relay);
        if (!problem.isEmpty())
            warnings.append(QStringLiteral("relay %1's name \"%2\" does not reach it from the "
                                           "command line: it is %3")
                                .arg(relay)
                                .arg(SafeText(names.value(relay - 1)), problem));
    }
    return warnings;
}

} // namespace tolvik
