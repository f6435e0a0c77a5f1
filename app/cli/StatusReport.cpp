// SPDX-License-Identifier: MIT
#include "app/cli/StatusReport.h"

#include "app/cli/NameReach.h"
#include "app/control/MqttStatus.h"
#include "app/text/SafeText.h"
#include "relays/RelayCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvik {

namespace {

// Renders one snapshot of a running panel, either as lines for people or as a compact JSON object
// for programs. Both forms walk the relays from 1 to RelayCount and read them through the same
// helpers, which turn the 1-based relay number into a bit or a list position. The text form skips
// details that are empty and passes the panel's strings through SafeText. The JSON form keeps the
// strings raw, leaves their escaping to Qt and keeps empty fields, dropping only the mqtt object
// when there is none.
bool IsOn(const RunningPanel& panel, int relay) {
    return (panel.relays >> (relay - 1)) & 1;
}

// Relay 1 is the lowest bit: with a mask of 4, (4 >> 2) & 1 gives 1 for relay 3, and the other
// relays give 0.
bool IsInverted(const RunningPanel& panel, int relay) {
    return (panel.inverted >> (relay - 1)) & 1;
}

// A position the names do not have yields an empty string, so such a relay is shown as unnamed.
QString Name(const RunningPanel& panel, int relay) {
    return panel.names.value(relay - 1);
}

// The bus's Mqtt property in the words every face uses (MqttStatus::Described).
QString MqttLine(const QVariantMap& mqtt) {
    const auto text = [&](const char* key) {
        return mqtt.value(QLatin1String(key)).toString().toStdString();
    };
    // A key absent from the map reads as false or as an empty string, so an incomplete map is
    // described as not connected.
    const MqttStatus status{.connected = mqtt.value(QStringLiteral("connected")).toBool(),
                            .broker = text("broker"),
                            .topic = text("topic"),
                            .reason = text("reason")};
    return QString::fromStdString(status.Described());
}

} // namespace

QByteArray StatusReport::Text(const RunningPanel& panel) {
    QString text;
    if (!panel.board.isEmpty())
        text += QStringLiteral("board: %1\n").arg(SafeText(panel.board));
    text += QStringLiteral("link: %1 (%2)\n")
                .arg(panel.linkOpen ? QStringLiteral("open") : QStringLiteral("closed"),
                     SafeText(panel.port));
    if (!panel.linkReason.isEmpty())
        text += QStringLiteral("  reason: %1\n").arg(SafeText(panel.linkReason));
    for (int relay = 1; relay <= RelayCount; ++relay) {
        text += QStringLiteral("relay %1: %2").arg(relay).arg(IsOn(panel, relay) ? "on" : "off");
        if (!Name(panel, relay).isEmpty())
            text += QStringLiteral(" (%1)").arg(SafeText(Name(panel, relay)));
        const QString unreachable = NameReach::Problem(panel.names, relay);
        if (!unreachable.isEmpty())
            text += QStringLiteral(" [name is %1]").arg(unreachable);
        // An inverted relay's contact is the opposite of the state shown: one listed as on has the
        // board's relay off.
        if (IsInverted(panel, relay))
            text += QStringLiteral(" [inverted: the board's relay is %1]")
                        .arg(IsOn(panel, relay) ? "off" : "on");
        text += QLatin1Char('\n');
    }
    text += QStringLiteral("settings: %1\n").arg(SafeText(panel.settingsFile));
    if (!panel.settingsFileReason.isEmpty())
        text += QStringLiteral("  %1\n").arg(SafeText(panel.settingsFileReason));
    if (!panel.standingFailure.isEmpty())
        text += QStringLiteral("failing: %1\n").arg(SafeText(panel.standingFailure));
    if (!panel.mqtt.isEmpty())
        text += QStringLiteral("mqtt: %1\n").arg(SafeText(MqttLine(panel.mqtt)));
    return text.toUtf8();
}

QByteArray StatusReport::Json(const RunningPanel& panel) {
    QJsonArray relays;
    // An unnamed relay gets nameReaches false, whatever Problem says of it.
    for (int relay = 1; relay <= RelayCount; ++relay)
        relays.append(QJsonObject{
            {QStringLiteral("relay"), relay},
            {QStringLiteral("name"), Name(panel, relay)},
            {QStringLiteral("nameReaches"),
             !Name(panel, relay).isEmpty() && NameReach::Problem(panel.names, relay).isEmpty()},
            {QStringLiteral("on"), IsOn(panel, relay)},
            {QStringLiteral("inverted"), IsInverted(panel, relay)}});
    // The value field carries the whole mask as a number: relays 1 and 3 on, the others off, give
    // 5.
    QJsonObject status{
        {QStringLiteral("link"), QJsonObject{{QStringLiteral("open"), panel.linkOpen},
                                             {QStringLiteral("port"), panel.port},
                                             {QStringLiteral("reason"), panel.linkReason}}},
        {QStringLiteral("board"), panel.board},
        {QStringLiteral("relays"), relays},
        {QStringLiteral("value"), static_cast<int>(panel.relays)},
        {QStringLiteral("settingsFile"), panel.settingsFile},
        {QStringLiteral("settingsFileReason"), panel.settingsFileReason},
        {QStringLiteral("failing"), panel.standingFailure},
    };
    if (!panel.mqtt.isEmpty())
        status.insert(
            QStringLiteral("mqtt"),
            QJsonObject{
                {QStringLiteral("connected"),
                 panel.mqtt.value(QStringLiteral("connected")).toBool()},
                {QStringLiteral("broker"), panel.mqtt.value(QStringLiteral("broker")).toString()},
                {QStringLiteral("topic"), panel.mqtt.value(QStringLiteral("topic")).toString()},
                {QStringLiteral("reason"), panel.mqtt.value(QStringLiteral("reason")).toString()},
            });
    // Compact output holds no line breaks of its own, so the newline added here marks the end of
    // the object.
    return QJsonDocument(status).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace tolvik
