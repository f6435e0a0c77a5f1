// SPDX-License-Identifier: MIT
#include "app/window/PortList.h"
#include "app/window/SerialById.h"

#include <QSerialPortInfo>

namespace tolvik {

namespace {

// Lists the serial ports Qt finds, asking the system afresh on each call, and pairs each port with
// its name from SerialByIdNames, matched by device path.
class QtPortList : public PortList {
public:
    std::vector<PortEntry> Entries() const override {
        const std::map<std::string, std::string> byId = SerialByIdNames();
        std::vector<PortEntry> entries;
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
            PortEntry entry{port.portName(),     port.systemLocation(), port.description(),
                            port.manufacturer(), port.serialNumber(),   {}};
            // The lookup key is the full system location, not the short port name; a port without
            // a match keeps the empty byIdName.
            if (const auto link = byId.find(entry.location.toStdString()); link != byId.end())
                entry.byIdName = QString::fromStdString(link->second);
            entries.push_back(std::move(entry));
        }
        return entries;
    }
};

} // namespace

std::unique_ptr<PortList> SystemPortList() {
    return std::make_unique<QtPortList>();
}

} // namespace tolvik
