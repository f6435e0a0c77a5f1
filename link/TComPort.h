// SPDX-License-Identifier: MIT
#pragma once

#include "link/DefaultPort.h"
#include "link/SerialLink.h"
#include "link/TerminalDevice.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tolvik {

// The serial link to the board over a terminal device. Failures raise EComPort.
class TComPort : public SerialLink {
public:
    static constexpr std::chrono::milliseconds WriteTotalConstant{1000};
    static constexpr std::chrono::milliseconds WriteTotalMultiplier{100};
    // The longest a close waits for queued commands to go out before it discards the rest.
    static constexpr std::chrono::milliseconds DrainLimit{3000};

    TComPort();
    explicit TComPort(std::unique_ptr<TerminalDevice> device);
    // Closes an open link; nothing escapes, and no event fires while the owner goes away.
    ~TComPort() override;
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    bool Connected() const override { return connected_; }
    void WriteStr(const std::string& text) override;
    // Bytes not taken whole within the write time-out (1000 ms + 100 ms per byte) are a failure,
    // ETIMEDOUT. Should a piece of them have been taken, the link discards its queue and closes.
    void Write(std::string_view bytes);

    std::string Port() const override { return port_; }
    void SetPort(const std::string& port) override;
    TBaudRate BaudRate() const override { return baudRate_; }
    void SetBaudRate(TBaudRate rate) override;

    void SetConnected(bool connected) override;
    void SetDTR(bool on) override;
    void SetRTS(bool on) override;
    void CloseIfDeviceGone() override;
    std::optional<OpenFailure> LastOpenFailure() const override { return lastOpenFailure_; }

private:
    void Open();
    void OpenDevice(OpenFailure& why);
    void Close();
    void FinishClose();
    void SetModemLine(ModemLine line, bool on);

    std::unique_ptr<TerminalDevice> device_;
    std::string port_ = DefaultPort;
    TBaudRate baudRate_ = TBaudRate::br9600;
    bool connected_ = false;
    std::optional<OpenFailure> lastOpenFailure_;
};

} // namespace tolvik
