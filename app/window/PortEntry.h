// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace tolvik {

// One serial port of the system's list, with what tells two adapters apart.
struct PortEntry {
    QString name;         // what the link's Port takes and the list shows: ttyUSB0
    QString location;     // the device node: /dev/ttyUSB0
    QString description;  // the adapter's own words, e.g. FT232R USB UART
    QString manufacturer; // e.g. FTDI
    QString serialNumber;
    QString byIdName; // its stable name under /dev/serial/by-id/, when it has one
};

// The entry's tooltip: one known fact a line, unknown ones left out.
QString PortEntryToolTip(const PortEntry& entry);

} // namespace tolvik
