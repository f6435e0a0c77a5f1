// SPDX-License-Identifier: MIT
#include "link/TComPort.h"

#include "link/DevicePath.h"
#include "link/EComPort.h"
#include "link/PosixTerminal.h"
#include "logging/CoreLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace tolvik {

namespace {

constexpr const char* OpenFailed = "Unable to open com port";
constexpr const char* LineFailed = "SetCommState function failed";
constexpr const char* ControlLineFailed = "EscapeCommFunction function failed";
constexpr const char* WriteFailed = "WriteFile function failed";
constexpr const char* PurgeFailed = "PurgeComm function failed";
constexpr int RateTolerancePercent = 3;

// The answers of a device that was unplugged while open.
bool MeansDeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// A UART divides its clock down to the rate, which may round it by a few per cent.
bool RunsAt(int actual, int wanted) {
    return std::abs(actual - wanted) * 100 <= wanted * RateTolerancePercent;
}

// Pseudo-terminals and other virtual ports have no modem-control lines at all.
bool MeansNoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

} // namespace

TComPort::TComPort() : TComPort(std::make_unique<PosixTerminal>()) {}

TComPort::TComPort(std::unique_ptr<TerminalDevice> device) : device_(std::move(device)) {}

TComPort::~TComPort() {
    OnAfterClose = nullptr;
    try {
        SetConnected(false);
    } catch (const std::exception& failure) {
        Log(LogLayer::Link, LogLevel::Warning,
            "closing " + DevicePath(port_) + " at the end failed: " + failure.what());
    } catch (...) {
        Log(LogLayer::Link, LogLevel::Warning,
            "closing " + DevicePath(port_) + " at the end failed");
    }
    device_->Close();
}

void TComPort::SetConnected(bool connected) {
    if (connected == connected_)
        return;
    if (connected)
        Open();
    else
        Close();
}

void TComPort::Open() {
    OpenFailure why;
    try {
        OpenDevice(why);
    } catch (const EComPort& failure) {
        why.message = failure.what();
        why.device = DevicePath(port_);
        why.error = failure.ErrorNumber();
        lastOpenFailure_ = why;
        throw;
    }
    lastOpenFailure_.reset();
    connected_ = true;
    if (OnAfterOpen)
        OnAfterOpen();
}

void TComPort::OpenDevice(OpenFailure& why) {
    if (const int error = device_->Open(DevicePath(port_)); error != 0) {
        static_cast<DeviceRefusal&>(why) = device_->LastRefusal();
        throw EComPort(OpenFailed, error);
    }
    const int rate = BaudRateBps(baudRate_);
    int error = device_->Configure(rate);
    // A device may keep its old rate rather than run one it cannot: only the rate read back
    // tells.
    const LineSpeedReading speed = error == 0 ? device_->ReadLineSpeed() : LineSpeedReading{};
    if (error == 0 && speed.error != 0)
        error = speed.error;
    else if (error == 0 && !RunsAt(speed.bitsPerSecond, rate)) {
        error = EINVAL;
        why.refusedRate = rate;
    }
    if (error != 0) {
        device_->Close();
        throw EComPort(LineFailed, error);
    }
}

void TComPort::Close() {
    // Every command queued was acknowledged and stored, so it goes out before the close; only
    // what the line cannot send in time is discarded.
    const DrainResult drained = device_->Drain(BaudRateBps(baudRate_), DrainLimit);
    if (drained.error == 0 && drained.left == 0) {
        FinishClose();
        return;
    }
    const int error = device_->Purge();
    // Output to a device that is gone is lost anyway, so the close goes on.
    if (error != 0 && !MeansDeviceGone(error) && !device_->HungUp())
        throw EComPort(PurgeFailed, error);
    if (drained.left > 0)
        Log(LogLayer::Link, LogLevel::Warning,
            DevicePath(port_) + ": " + std::to_string(drained.left) +
                " queued bytes could not be sent before the close and were discarded; the board "
                "may differ from the stored states until the next opening replays them");
    FinishClose();
}

void TComPort::FinishClose() {
    device_->Close();
    connected_ = false;
    if (OnAfterClose)
        OnAfterClose();
}

void TComPort::CloseIfDeviceGone() {
    if (connected_ && device_->HungUp())
        FinishClose();
}

void TComPort::SetPort(const std::string& port) {
    if (port == port_)
        return;
    if (!connected_) {
        port_ = port;
        return;
    }
    Close();
    port_ = port;
    Open();
}

void TComPort::SetBaudRate(TBaudRate rate) {
    baudRate_ = rate;
}

void TComPort::WriteStr(const std::string& text) {
    Write(text);
}

void TComPort::Write(std::string_view bytes) {
    if (!connected_)
        throw EComPort(WriteFailed, EBADF);
    const auto timeout =
        WriteTotalConstant + WriteTotalMultiplier * static_cast<long>(bytes.size());
    const WriteResult result = device_->Write(bytes, timeout);
    if (result.error == 0 && result.written == bytes.size())
        return;
    const int error = result.error != 0 ? result.error : ETIMEDOUT;
    Log(LogLayer::Link, LogLevel::Warning,
        "writing " + std::to_string(bytes.size()) + " bytes to " + DevicePath(port_) +
            " failed after " + std::to_string(result.written) + ": " + std::strerror(error));
    if (MeansDeviceGone(error)) {
        // An unplugged adapter closes the link, so that the supervisor can reach it again.
        FinishClose();
    } else if (result.written > 0) {
        // A piece of the command is queued: it must never reach the board, and discarding it
        // discards the commands queued before it too. Closing makes the supervisor reopen the
        // link on its next tick and replay every relay state, so the board catches up.
        static_cast<void>(device_->Purge());
        FinishClose();
    }
    throw EComPort(WriteFailed, error);
}

void TComPort::SetDTR(bool on) {
    SetModemLine(ModemLine::DTR, on);
}

void TComPort::SetRTS(bool on) {
    SetModemLine(ModemLine::RTS, on);
}

void TComPort::SetModemLine(ModemLine line, bool on) {
    if (!connected_)
        throw EComPort(ControlLineFailed, EBADF);
    const int error = device_->SetModemLine(line, on);
    if (error != 0 && !MeansNoModemLines(error))
        throw EComPort(ControlLineFailed, error);
}

} // namespace tolvik
