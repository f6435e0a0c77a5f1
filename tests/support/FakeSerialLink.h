// SPDX-License-Identifier: MIT
#pragma once

#include "link/EComPort.h"
#include "link/SerialLink.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tolvik::testing {

// A serial link in memory: records writes, opens and closes on request, fires its events.
class FakeSerialLink : public SerialLink {
public:
    std::string port = "COM1";
    TBaudRate baudRate = TBaudRate::br9600;
    bool connected = false;
    bool failOpen = false;
    bool failClose = false;
    bool failWrite = false; // every write raises, as a line that takes no more bytes
    std::vector<std::string> written;
    int opens = 0;
    int closes = 0;

    bool Connected() const override { return connected; }
    void WriteStr(const std::string& text) override {
        if (failWrite)
            throw EComPort("WriteFile function failed", 11);
        written.push_back(text);
    }
    std::string Port() const override { return port; }
    // On an open link a new name goes through a close and a reopen, so opens and closes each rise
    // by one and both events fire. If the close raises, the old name stays and the link is still
    // open; if the reopen raises, the new name is kept and the link stays closed.
    void SetPort(const std::string& name) override {
        if (name == port)
            return;
        if (!connected) {
            port = name;
            return;
        }
        SetConnected(false);
        port = name;
        SetConnected(true);
    }
    TBaudRate BaudRate() const override { return baudRate; }
    void SetBaudRate(TBaudRate rate) override { baudRate = rate; }
    // Only a change of state counts: asking for the current state raises nothing, fires no event
    // and leaves the counters alone.
    void SetConnected(bool value) override {
        if (value == connected)
            return;
        if (value) {
            if (failOpen)
                throw std::runtime_error("Unable to open com port (win error code: 2)");
            // State and counter change before the event, so a handler sees the link as open
            // already.
            connected = true;
            ++opens;
            if (OnAfterOpen)
                OnAfterOpen();
        } else {
            // Raising here leaves the link connected and the close uncounted.
            if (failClose)
                throw std::runtime_error("PurgeComm function failed (win error code: 5)");
            connected = false;
            ++closes;
            if (OnAfterClose)
                OnAfterClose();
        }
    }
    void SetDTR(bool) override {}
    void SetRTS(bool) override {}
    void CloseIfDeviceGone() override {}
    // Follows the failOpen flag, not an earlier attempt: with port COM1 the device is /dev/COM1
    // even before any open was tried.
    std::optional<OpenFailure> LastOpenFailure() const override {
        if (!failOpen)
            return std::nullopt;
        OpenFailure why;
        why.message = "Unable to open com port (win error code: 2)";
        why.device = "/dev/" + port;
        why.error = 2;
        return why;
    }
};

} // namespace tolvik::testing
