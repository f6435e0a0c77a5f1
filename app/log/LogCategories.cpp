// SPDX-License-Identifier: MIT
#include "app/log/LogCategories.h"

#include "logging/CoreLog.h"

#include <QString>

Q_LOGGING_CATEGORY(lcLink, "tolvik.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRelays, "tolvik.relays", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "tolvik.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBus, "tolvik.bus", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCli, "tolvik.cli", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWindow, "tolvik.window", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMqtt, "tolvik.mqtt", QtInfoMsg)

namespace tolvik {

namespace {

const QLoggingCategory& CategoryOf(LogLayer layer) {
    switch (layer) {
    case LogLayer::Link:
        return lcLink();
    case LogLayer::Relays:
        return lcRelays();
    case LogLayer::Settings:
        break;
    }
    return lcSettings();
}

void ToCategory(LogLayer layer, LogLevel level, std::string_view message) {
    const QLoggingCategory& category = CategoryOf(layer);
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    switch (level) {
    case LogLevel::Debug:
        qCDebug(category).noquote() << text;
        return;
    case LogLevel::Info:
        qCInfo(category).noquote() << text;
        return;
    case LogLevel::Warning:
        qCWarning(category).noquote() << text;
        return;
    }
}

} // namespace

void RouteCoreLog() {
    SetLogHandler(ToCategory);
}

} // namespace tolvik
