// SPDX-License-Identifier: MIT
#pragma once

#include "app/cli/RunningPanels.h"

#include <QByteArray>

namespace tolvik {

// What `tolvik status` prints, one line each for the link and every relay:
//   link: closed (/dev/ttyUSB0)
//     reason: No device at /dev/ttyUSB0. Plug the board in, ...   (only while closed)
//   relay 3: on (Pump)
//   relay 4: off (7) [name is a number: use 4]
// Names and port are shown with control characters escaped (SafeText).
struct StatusReport {
    static QByteArray Text(const RunningPanel& panel);
    // The same as one JSON object on one line; "nameReaches" tells whether a relay's name
    // reaches it from the command line.
    static QByteArray Json(const RunningPanel& panel);
};

} // namespace tolvik
