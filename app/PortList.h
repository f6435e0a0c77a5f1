#pragma once

#include <QStringList>
#include <memory>

namespace tolvik {

// The serial ports the system offers, as names the link's Port accepts.
class PortList {
public:
    virtual ~PortList() = default;
    // Throws when the list cannot be read.
    virtual QStringList Names() const = 0;
};

// The ports Qt finds on this system (ttyUSB0, ttyACM0, ...).
std::unique_ptr<PortList> SystemPortList();

} // namespace tolvik
