// SPDX-License-Identifier: MIT
#include "app/window/RelayTexts.h"

#include "app/text/SafeText.h"

#include <QDateTime>

namespace tolvik {

// Builds the relay wording in layers: the title goes into the lamp's name and the button's text,
// the lamp's name starts its tooltip, and the pulse sentence is added to a finished tooltip. The
// user's name enters only through the title, which is where SafeText is applied.
QString RelayTitle(int relay, const std::string& name) {
    QString title = QStringLiteral("Relay %1").arg(relay);
    if (!name.empty())
        title += QStringLiteral(" (%1)").arg(SafeText(name));
    return title;
}

QString RelayLampName(int relay, const std::string& name, bool on) {
    return QStringLiteral("%1: %2").arg(RelayTitle(relay, name),
                                        on ? QStringLiteral("on") : QStringLiteral("off"));
}

QString RelayLampToolTip(int relay, const std::string& name, bool on, bool linkOpen) {
    QString state = RelayLampName(relay, name, on);
    if (linkOpen)
        return state;
    return state + QStringLiteral(". The link is closed: this state is stored and will be sent "
                                  "when the link opens.");
}

QString WithPulseReturn(const QString& toolTip, std::chrono::system_clock::time_point returns) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(returns.time_since_epoch());
    // Shown in local time; anything finer than a millisecond was cut off by the cast.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(since.count());
    const QString sentence = QStringLiteral("In a pulse: returns at %1.")
                                 .arg(when.toString(QStringLiteral("HH:mm:ss.zzz")));
    // The closed-link tooltip already ends in a full stop and gets just a space, while "Relay 3:
    // on" gets the stop too.
    return toolTip +
           (toolTip.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
           sentence;
}

QString RelayButtonText(int relay, const std::string& name, const QString& operation,
                        const QString& keys) {
    // One call fills all three places in a single pass, so a name containing %2 stays as it is.
    return QStringLiteral("%1 %2 (%3)").arg(RelayTitle(relay, name), operation, keys);
}

} // namespace tolvik
