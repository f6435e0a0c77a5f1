// SPDX-License-Identifier: MIT
#pragma once

#include "link/OpenFailure.h"

#include <QString>
#include <optional>
#include <string>

namespace tolvik {

// What the link lamp tells the user in its tooltip and accessible description: the device,
// what the state means or what to do about it, and after a failure the system's own error
// on a line of its own, to search for.

// "Link open on /dev/ttyUSB0 at 9600 baud. ..."
QString LinkOpenText(const std::string& device, int bitsPerSecond);
// Why the last opening of device failed and what to do, or, before any attempt, when the
// panel tries.
QString LinkClosedText(const std::string& device, const std::optional<OpenFailure>& why);
// The lamp's accessible name: "Link: open" or "Link: closed".
QString LinkLampName(bool open);

} // namespace tolvik
