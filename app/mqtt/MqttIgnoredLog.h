// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>
#include <string>

namespace tolvik {

// The log lines of ignored MQTT messages: one each, up to LinesPerSecond in a second, and
// past them one line when the second is over telling how many more there were, so a flood of
// bad messages never floods the log.
class MqttIgnoredLog {
public:
    static constexpr int LinesPerSecond = 10;

    MqttIgnoredLog();

    void Ignored(const std::string& why);

private:
    void EndSecond();

    QTimer second_;
    int lines_ = 0;
    qint64 more_ = 0;
};

} // namespace tolvik
