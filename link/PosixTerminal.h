#pragma once

#include "link/TerminalDevice.h"

namespace tolvik {

// A terminal device (serial adapter, pseudo-terminal) through POSIX termios.
class PosixTerminal : public TerminalDevice {
public:
    PosixTerminal() = default;
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    [[nodiscard]] int Open(const std::string& path) override;
    [[nodiscard]] int Configure(int bitsPerSecond) override;
    [[nodiscard]] LineSpeedReading ReadLineSpeed() override;
    [[nodiscard]] WriteResult Write(std::string_view bytes,
                                    std::chrono::milliseconds timeout) override;
    [[nodiscard]] int SetModemLine(ModemLine line, bool on) override;
    [[nodiscard]] int Purge() override;
    [[nodiscard]] bool HungUp() override;
    void Close() override;

private:
    int fd_ = -1;
};

} // namespace tolvik
