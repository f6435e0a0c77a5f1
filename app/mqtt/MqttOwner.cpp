// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttOwner.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolvik {

// Writes a panel's claim on a topic as compact JSON and reads such a claim back. Both functions
// must use the same three keys.
QByteArray MqttOwnerClaim(const MqttOwner& owner) {
    const QJsonObject claim{
        {QStringLiteral("node"), QString::fromStdString(owner.node)},
        {QStringLiteral("host"), QString::fromStdString(owner.host)},
        {QStringLiteral("discovery"), QString::fromStdString(owner.discovery)},
    };
    return QJsonDocument(claim).toJson(QJsonDocument::Compact);
}

std::optional<MqttOwner> ReadMqttOwnerClaim(const QByteArray& payload) {
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    const QJsonObject claim = document.object();
    const QString node = claim.value(QStringLiteral("node")).toString();
    // Bad JSON gives a null document whose object is empty, so reading the node first does no
    // harm. A node that is not a string reads as empty and is refused; a missing host or discovery
    // just becomes empty.
    if (!document.isObject() || node.isEmpty())
        return std::nullopt;
    return MqttOwner{node.toStdString(),
                     claim.value(QStringLiteral("host")).toString().toStdString(),
                     claim.value(QStringLiteral("discovery")).toString().toStdString()};
}

} // namespace tolvik
