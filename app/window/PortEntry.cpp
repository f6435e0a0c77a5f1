// SPDX-License-Identifier: MIT
#include "app/window/PortEntry.h"

#include "app/text/SafeText.h"

#include <QStringList>

namespace tolvik {

// Builds the tooltip from a table of labels and fields, in table order; an entry with all five
// empty gives an empty string.
QString PortEntryToolTip(const PortEntry& entry) {
    QStringList lines;
    const std::pair<const char*, const QString*> facts[] = {
        {"Device", &entry.location},
        {"Description", &entry.description},
        {"Manufacturer", &entry.manufacturer},
        {"Serial number", &entry.serialNumber},
        {"By id", &entry.byIdName},
    };
    // SafeText writes a line break inside a value as \x0a, so it cannot pass for another fact.
    for (const auto& [label, value] : facts)
        if (!value->isEmpty())
            lines << QStringLiteral("%1: %2").arg(QLatin1String(label), SafeText(*value));
    return lines.join(QLatin1Char('\n'));
}

} // namespace tolvik
