// SPDX-License-Identifier: MIT
#pragma once

#include "link/DeviceRefusal.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvik {

enum class ModemLine { DTR, RTS };

struct WriteResult {
    std::size_t written = 0;
    int error = 0;
};

struct DrainResult {
    // Bytes still queued for the line when the wait ended.
    std::size_t left = 0;
    int error = 0;
};

struct LineSpeedReading {
    int bitsPerSecond = 0;
    int error = 0;
};

// The terminal device under TComPort. Every call answers 0 or the system's error number,
// so that TComPort alone decides what is a failure and how it reads.
class TerminalDevice {
public:
    virtual ~TerminalDevice() = default;

    // Opens a terminal for our exclusive use; anything that is no terminal is refused untouched,
    // and so is a device that another program holds.
    [[nodiscard]] virtual int Open(const std::string& path) = 0;
    // Why the last Open failed, as far as the device can tell.
    virtual DeviceRefusal LastRefusal() const = 0;
    // Raw line, 8 data bits, no parity, one stop bit, no handshaking, at the given speed.
    [[nodiscard]] virtual int Configure(int bitsPerSecond) = 0;
    // The output speed the line runs at, as the system reports it back; a device may keep
    // another rate than the one asked for.
    [[nodiscard]] virtual LineSpeedReading ReadLineSpeed() = 0;
    // Hands the bytes to the system until all are taken, an error occurs or the time-out passes
    // (ETIMEDOUT), and answers how many were taken. A stuck or full line should take none of
    // them rather than a piece: a piece would reach the board as a broken command.
    [[nodiscard]] virtual WriteResult Write(std::string_view bytes,
                                            std::chrono::milliseconds timeout) = 0;
    [[nodiscard]] virtual int SetModemLine(ModemLine line, bool on) = 0;
    // Waits until the line has sent what is queued for it, as long as that takes at the given
    // rate but never longer than `most`, and answers what is left.
    [[nodiscard]] virtual DrainResult Drain(int bitsPerSecond, std::chrono::milliseconds most) = 0;
    // Discards output the line has not sent yet.
    [[nodiscard]] virtual int Purge() = 0;
    // Whether the system reports the open device gone; never blocks, reads nothing.
    [[nodiscard]] virtual bool HungUp() = 0;
    // Releases the device; harmless when it is not open.
    virtual void Close() = 0;
};

} // namespace tolvik
