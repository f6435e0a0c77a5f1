// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttIgnoredLog.h"

#include "app/log/LogCategories.h"

#include <chrono>

namespace tolvik {

// Limits the log by one-second windows: the first ignored message opens one, and the single-shot
// timer closes it and reports the surplus.
MqttIgnoredLog::MqttIgnoredLog() {
    second_.setSingleShot(true);
    second_.setInterval(std::chrono::seconds(1));
    QObject::connect(&second_, &QTimer::timeout, &second_, [this] { EndSecond(); });
}

void MqttIgnoredLog::Ignored(const std::string& why) {
    if (!second_.isActive()) {
        lines_ = 0;
        second_.start();
    }
    // Of 13 messages in one window, ten are written here and the closing line counts 3 more.
    if (lines_ < LinesPerSecond) {
        ++lines_;
        qCWarning(lcMqtt, "ignored: %s", why.c_str());
    } else {
        ++more_;
    }
}

void MqttIgnoredLog::EndSecond() {
    if (more_ > 0)
        qCWarning(lcMqtt, "and %lld more MQTT messages ignored in the last second",
                  static_cast<long long>(more_));
    more_ = 0;
}

} // namespace tolvik
