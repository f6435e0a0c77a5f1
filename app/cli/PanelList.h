// SPDX-License-Identifier: MIT
#pragma once

#include "app/cli/RunningPanels.h"

#include <QByteArray>
#include <QList>

namespace tolvik {

// What `tolvik list` prints: one line for each running panel, in the bus's order,
//   pid 4242: /dev/ttyUSB0, link open, settings /home/ann/TOLVIK.ini
//   pid 4243: board bench2, /dev/ttyUSB1, link open, settings /home/ann/.config/tolvik/bench2/...
// ("link closed", or "not answering" for a panel that did not answer in time); nothing when
// none runs. Port and file are shown with control characters escaped (SafeText).
struct PanelList {
    static QByteArray Text(const QList<RunningPanel>& panels);
    // The same as one JSON array on one line: pid, board, port, settingsFile, and link as "open",
    // "closed" or "not answering".
    static QByteArray Json(const QList<RunningPanel>& panels);
};

} // namespace tolvik
