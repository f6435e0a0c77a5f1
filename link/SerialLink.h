// SPDX-License-Identifier: MIT
#pragma once

#include "link/OpenFailure.h"
#include "link/TBaudRate.h"
#include "relays/RelayLink.h"

#include <functional>
#include <optional>
#include <string>

namespace tolvik {

// The serial link as the rest of the program sees it. TComPort is the real one.
class SerialLink : public RelayLink {
public:
    // Called on the thread that opens or closes the link; a throw from OnAfterOpen
    // propagates out of the opening and leaves the link open.
    std::function<void()> OnAfterOpen;
    std::function<void()> OnAfterClose;

    virtual std::string Port() const = 0;
    // Same name: nothing. Another name while closed: stored. Another name while open:
    // a full close and a full opening on the new name, with both events.
    virtual void SetPort(const std::string& port) = 0;
    virtual TBaudRate BaudRate() const = 0;
    // Stored; used at the next opening.
    virtual void SetBaudRate(TBaudRate rate) = 0;

    // true opens (no effect when open), false closes (no effect when closed).
    virtual void SetConnected(bool connected) = 0;

    virtual void SetDTR(bool on) = 0;
    virtual void SetRTS(bool on) = 0;

    // Closes the link, with its after-close event, when the open device has gone away
    // (the adapter was unplugged). Never blocks; reads nothing.
    virtual void CloseIfDeviceGone() = 0;

    // Why the last opening failed; nothing after a successful one.
    virtual std::optional<OpenFailure> LastOpenFailure() const = 0;
};

} // namespace tolvik
