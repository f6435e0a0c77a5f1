// SPDX-License-Identifier: MIT
#pragma once

#include "link/PosixTerminal.h"

#include <chrono>

namespace tolvik::bench {

// The panel's real terminal device, noting when each write returned, so that a key press can
// be split into the program's share (up to the write) and the line's (up to the arrival).
class StampedTerminal : public TerminalDevice {
public:
    using Clock = std::chrono::steady_clock;

    explicit StampedTerminal(Clock::time_point& lastWriteDone) : lastWriteDone_(lastWriteDone) {}

    int Open(const std::string& path) override { return device_.Open(path); }
    DeviceRefusal LastRefusal() const override { return device_.LastRefusal(); }
    int Configure(int bitsPerSecond) override { return device_.Configure(bitsPerSecond); }
    LineSpeedReading ReadLineSpeed() override { return device_.ReadLineSpeed(); }
    WriteResult Write(std::string_view bytes, std::chrono::milliseconds timeout) override {
        const WriteResult result = device_.Write(bytes, timeout);
        lastWriteDone_ = Clock::now();
        return result;
    }
    int SetModemLine(ModemLine line, bool on) override { return device_.SetModemLine(line, on); }
    DrainResult Drain(int bitsPerSecond, std::chrono::milliseconds most) override {
        return device_.Drain(bitsPerSecond, most);
    }
    int Purge() override { return device_.Purge(); }
    bool HungUp() override { return device_.HungUp(); }
    void Close() override { device_.Close(); }

private:
    PosixTerminal device_;
    Clock::time_point& lastWriteDone_;
};

} // namespace tolvik::bench
