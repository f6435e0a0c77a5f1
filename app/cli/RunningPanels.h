// SPDX-License-Identifier: MIT
#pragma once

#include "app/cli/CommandBus.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>

namespace tolvik {

// A panel on the session bus, as its properties describe it.
struct RunningPanel {
    QString service; // org.tolvik.Panel.instance<pid>
    uint pid = 0;
    // Whether it answered in time. One that did not is a real panel all the same (the bus
    // vouches for its pid, and it runs a tolvik); its settings file and port are then read
    // from beside its program, and its relays are unknown.
    bool answering = true;
    uchar relays = 0;   // the loads' states, bit n-1 for relay n
    uchar inverted = 0; // the relays whose board state is the opposite of their load's
    bool linkOpen = false;
    QString linkReason; // why the link is closed; empty while open
    QString port;
    QString board; // the board's name; empty for the board without one
    QString settingsFile;
    QString settingsFileReason; // why the file is where it is
    QString standingFailure;    // what keeps failing in the panel; empty when nothing does
    QStringList names;
    // The MQTT bridge: connected, broker, topic, reason; empty without one.
    QVariantMap mqtt;
};

// How long each panel has to answer; they are all asked at once, so a silent one costs this
// much once, whatever the number of panels.
inline constexpr std::chrono::milliseconds PanelAnswerLimit{1000};

// Every panel on the bus whose name's owner proves to be a tolvik panel (PanelIdentity), in
// the bus's order; names held by anything else are passed over.
QList<RunningPanel> FindRunningPanels(CommandBus& bus,
                                      std::chrono::milliseconds limit = PanelAnswerLimit);

// "panel pid 4242 on /dev/ttyUSB0", the port as SafeText shows it
QString Described(const RunningPanel& panel);

// Which panel a command is for, as the command line names it.
struct PanelChoice {
    QString ownSettingsFile; // the file this program would use for the board
    QString board;           // --board; empty when not given
    QString port;            // --port; empty when not given
};

// The panel a command is for: only panels of the board named (when one is) and on the port
// (when one is given; any name that leads to the same device) fit; of those the one whose
// settings file is `ownSettingsFile`, else the only one. Nothing, with the reason and what to
// do in `why`, when none or several fit.
const RunningPanel* ChoosePanel(const QList<RunningPanel>& panels, const PanelChoice& choice,
                                QString& why);

// "the board without a name, bench1 and bench2": the boards of `panels`, for a message.
QString BoardsOf(const QList<RunningPanel>& panels);

} // namespace tolvik
