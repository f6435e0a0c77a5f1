/*
 * Adapts Qt's serial port enumeration to PortList; each call to Names asks the system again, so
 * the result follows ports that come and go.
 */
#include "app/PortList.h"

#include <QSerialPortInfo>

namespace tolvik {

namespace {

class QtPortList : public PortList {
public:
    QStringList Names() const override {
        QStringList names;
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
            names.append(port.portName());
        return names;
    }
};

} // namespace

std::unique_ptr<PortList> SystemPortList() {
    return std::make_unique<QtPortList>();
}

} // namespace tolvik
