// SPDX-License-Identifier: MIT
#include "app/log/LogCategories.h"

#include "logging/CoreLog.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <cstddef>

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

// printf-style, not a QDebug stream: a stream sets up a text stream and the system's locale for
// each line, which a service would keep in memory for plain text.
void ToCategory(LogLayer layer, LogLevel level, std::string_view message) {
    const QLoggingCategory& category = CategoryOf(layer);
    const int length = static_cast<int>(std::min<std::size_t>(message.size(), INT_MAX));
    switch (level) {
    case LogLevel::Debug:
        qCDebug(category, "%.*s", length, message.data());
        return;
    case LogLevel::Info:
        qCInfo(category, "%.*s", length, message.data());
        return;
    case LogLevel::Warning:
        qCWarning(category, "%.*s", length, message.data());
        return;
    }
}

} // namespace

void RouteCoreLog() {
    SetLogHandler(ToCategory);
}

} // namespace tolvik
