// SPDX-License-Identifier: MIT
#pragma once

#include "link/TerminalDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tolvik::testing {

// What a FakeTerminal is told to answer and what it saw; outlives the link that owns the fake.
struct FakeTerminalState {
    int openError = 0;
    DeviceRefusal refusal;
    int configureError = 0;
    int readSpeedError = 0;
    // A UART's clock that the rate is divided from: a rate above it is not taken and the line
    // keeps its rate, others round to the nearest divisor. 0 runs any rate as asked.
    int clockRate = 0;
    int writeError = 0;
    int dtrError = 0;
    int rtsError = 0;
    int purgeError = 0;
    // What a close finds still queued after its wait for the line, and the error of that wait.
    std::size_t undrained = 0;
    int drainError = 0;
    bool hungUp = false;
    // The most bytes a write takes before its time-out passes.
    std::size_t takeAtMost = std::numeric_limits<std::size_t>::max();

    bool open = false;
    std::vector<std::string> openedPaths;
    std::vector<int> configuredSpeeds;
    int lineRate = 9600;
    std::string received;
    std::vector<std::chrono::milliseconds> writeTimeouts;
    std::vector<std::pair<ModemLine, bool>> modemLines;
    std::vector<int> drainRates;
    int purges = 0;
    int closes = 0;
};

// A terminal device in memory, for the failures a pseudo-terminal cannot show.
class FakeTerminal : public TerminalDevice {
public:
    explicit FakeTerminal(FakeTerminalState& state) : s_(state) {}

    int Open(const std::string& path) override {
        s_.openedPaths.push_back(path);
        if (s_.openError != 0)
            return s_.openError;
        s_.open = true;
        return 0;
    }
    DeviceRefusal LastRefusal() const override { return s_.refusal; }
    int Configure(int bitsPerSecond) override {
        s_.configuredSpeeds.push_back(bitsPerSecond);
        if (s_.configureError != 0)
            return s_.configureError;
        if (s_.clockRate == 0)
            s_.lineRate = bitsPerSecond;
        else if (bitsPerSecond <= s_.clockRate)
            s_.lineRate = s_.clockRate / ((s_.clockRate + bitsPerSecond / 2) / bitsPerSecond);
        return 0;
    }
    LineSpeedReading ReadLineSpeed() override { return {s_.lineRate, s_.readSpeedError}; }
    WriteResult Write(std::string_view bytes, std::chrono::milliseconds timeout) override {
        s_.writeTimeouts.push_back(timeout);
        if (s_.writeError != 0)
            return {0, s_.writeError};
        const std::size_t taken = std::min(bytes.size(), s_.takeAtMost);
        s_.received.append(bytes.substr(0, taken));
        return {taken, taken < bytes.size() ? ETIMEDOUT : 0};
    }
    int SetModemLine(ModemLine line, bool on) override {
        s_.modemLines.emplace_back(line, on);
        return line == ModemLine::DTR ? s_.dtrError : s_.rtsError;
    }
    DrainResult Drain(int bitsPerSecond, std::chrono::milliseconds) override {
        s_.drainRates.push_back(bitsPerSecond);
        return {s_.undrained, s_.drainError};
    }
    int Purge() override {
        ++s_.purges;
        return s_.purgeError;
    }
    bool HungUp() override { return s_.hungUp; }
    void Close() override {
        if (!s_.open)
            return;
        s_.open = false;
        ++s_.closes;
    }

private:
    FakeTerminalState& s_;
};

} // namespace tolvik::testing
