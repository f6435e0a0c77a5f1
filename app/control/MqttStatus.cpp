// SPDX-License-Identifier: MIT
#include "app/control/MqttStatus.h"

namespace tolvik {

std::string MqttStatus::Described() const {
    if (connected)
        return "connected to " + broker + " as " + topic;
    return "not connected to " + broker + ": " + reason;
}

} // namespace tolvik
