// SPDX-License-Identifier: MIT
#include "app/cli/RelayArgument.h"

#include "relays/RelayCommand.h"

namespace tolvik {

// Resolves the text a command gives for a relay to a relay number or an error message. IsNumber
// decides the path: text of digits only is judged as a number and never compared with the names,
// so a relay named "7" cannot capture a command meant for relay 7.
bool RelayArgument::IsNumber(const QString& text) {
    if (text.isEmpty())
        return false;
    // Only ASCII digits count; QChar::isDigit would also accept those of other scripts.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

RelayArgument RelayArgument::Find(const QString& text, const QStringList& names) {
    if (IsNumber(text)) {
        bool fits = false;
        // Longer text skips the conversion and leaves fits false, so it gets the same "no relay"
        // answer. Leading zeros are harmless: "007" is relay 7.
        const int number = text.size() <= 9 ? text.toInt(&fits) : 0;
        if (fits && IsRelayNumber(number))
            return {number, {}};
        return {0, QStringLiteral("there is no relay %1: relays are %2")
                       .arg(text, QLatin1String(RelayRange))};
    }
    QList<int> matches;
    // Skipping empty names keeps empty text from matching the relays without one.
    for (int index = 0; index < names.size() && index < RelayCount; ++index)
        if (!names[index].isEmpty() && names[index].compare(text, Qt::CaseInsensitive) == 0)
            matches.append(index + 1);
    if (matches.size() == 1)
        return {matches.front(), {}};
    if (matches.isEmpty())
        return {0, QStringLiteral("no relay is named \"%1\"").arg(text)};
    QStringList numbers;
    for (const int relay : matches)
        numbers.append(QString::number(relay));
    return {0, QStringLiteral("\"%1\" names relays %2: use a number")
                   .arg(text, numbers.join(QStringLiteral(", ")))};
}

} // namespace tolvik
