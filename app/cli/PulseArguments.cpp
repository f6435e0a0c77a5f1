// SPDX-License-Identifier: MIT
#include "app/cli/PulseArguments.h"

#include "app/control/PulseLimits.h"
#include "settings/ini/StrToIntDef.h"

#include <QRegularExpression>
#include <cmath>

namespace tolvik {

namespace {

// Turns command-line text into a checked duration or relay mask. Both functions refuse bad text by
// returning nothing and putting a message that quotes it in `why`, which stays untouched on
// success. AllowedRange spells the limits out in words, so it has to change together with
// ShortestPulse and LongestPulse.
const QString AllowedRange = QStringLiteral("a pulse lasts 10ms to 1h (3600000ms)");

} // namespace

std::optional<std::chrono::milliseconds> PulseDuration(const QString& text, QString& why) {
    // The unit is required and a sign does not fit, so "500" and "-2s" both fail here. The digit
    // limits also keep the product below in a range where a double can tell neighbouring
    // milliseconds apart.
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{1,9}(?:\\.[0-9]{1,3})?)(ms|s|m|h)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        why = QStringLiteral("\"%1\" is not a duration: give a number and a unit, as 500ms, "
                             "2s, 1.5s or 1m")
                  .arg(text);
        return std::nullopt;
    }
    const QString unit = match.captured(2);
    const double perUnit = unit == QLatin1String("ms")  ? 1.0
                           : unit == QLatin1String("s") ? 1000.0
                           : unit == QLatin1String("m") ? 60000.0
                                                        : 3600000.0;
    const double milliseconds = match.captured(1).toDouble() * perUnit;
    const auto shortest = static_cast<double>(ShortestPulse.count());
    const auto longest = static_cast<double>(LongestPulse.count());
    // A fraction of a millisecond is refused, not rounded: "0.5ms" stops here, while "1.5s" gives
    // 1500 and goes on.
    if (milliseconds != std::floor(milliseconds)) {
        why = QStringLiteral("\"%1\" is not a whole number of milliseconds").arg(text);
        return std::nullopt;
    }
    // Both limits are themselves allowed. Testing before the cast below means that only a value in
    // range is converted.
    if (milliseconds < shortest || milliseconds > longest) {
        why = QStringLiteral("\"%1\" is outside the allowed range: %2").arg(text, AllowedRange);
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<long long>(milliseconds));
}

std::optional<unsigned char> RelayMaskArgument(const QString& text, QString& why) {
    // StrToIntDef takes leading blanks and a sign, which a mask has no use for.
    const bool plain = !text.isEmpty() && !text.front().isSpace() && !text.startsWith('-') &&
                       !text.startsWith('+');
    // -1 stands for text refused above as well as text StrToIntDef cannot read, so one range check
    // catches both. "$05" gives 5, bits 0 and 2, which is relays 1 and 3.
    const int value = plain ? StrToIntDef(text.toStdString(), -1) : -1;
    if (value < 0 || value > 255) {
        why = QStringLiteral("\"%1\" is not a relay mask: give 0 to 255, as 5, 0x05 or $05 "
                             "(relay n is bit n-1)")
                  .arg(text);
        return std::nullopt;
    }
    return static_cast<unsigned char>(value);
}

} // namespace tolvik
