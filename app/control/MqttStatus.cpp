// SPDX-License-Identifier: MIT
#include "app/control/MqttStatus.h"

namespace tolvik {

// Words the connection in three forms; a reason given while connected follows "but" and does not
// count as a disconnection.
std::string MqttStatus::Described() const {
    if (connected && reason.empty())
        return "connected to " + broker + " as " + topic;
    if (connected)
        return "connected to " + broker + " as " + topic + ", but " + reason;
    return "not connected to " + broker + ": " + reason;
}

} // namespace tolvik
