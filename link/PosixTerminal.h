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

    int Open(const std::string& path) override;
    int Configure(int bitsPerSecond) override;
    WriteResult Write(std::string_view bytes, std::chrono::milliseconds timeout) override;
    int SetModemLine(ModemLine line, bool on) override;
    int Purge() override;
    bool HungUp() override;
    void Close() override;

private:
    int fd_ = -1;
};

} // namespace tolvik
