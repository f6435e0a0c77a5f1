// SPDX-License-Identifier: MIT
#pragma once

#include "app/cli/RunningPanels.h"

#include <QByteArray>

namespace tolvik {

// What `tolvik status` prints, one line each for the link and every relay:
//   link: open (/dev/ttyUSB0)
//   relay 3: on (Pump)
struct StatusReport {
    static QByteArray Text(const RunningPanel& panel);
    // The same as one JSON object on one line.
    static QByteArray Json(const RunningPanel& panel);
};

} // namespace tolvik
