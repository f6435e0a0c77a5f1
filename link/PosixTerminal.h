// SPDX-License-Identifier: MIT
#pragma once

#include "link/DeviceHolders.h"
#include "link/PortChecks.h"
#include "link/TerminalDevice.h"
#include "link/UucpLock.h"

#include <memory>
#include <sys/stat.h>

namespace tolvik {

// A terminal device (serial adapter, pseudo-terminal) through POSIX termios. A device that
// another program holds is left alone: one a live UUCP lock file claims, and a real serial
// device that another process has open. While open, the device carries our own lock file.
class PosixTerminal : public TerminalDevice {
public:
    explicit PosixTerminal(PortChecks checks = {});
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    [[nodiscard]] int Open(const std::string& path) override;
    DeviceRefusal LastRefusal() const override { return refusal_; }
    [[nodiscard]] int Configure(int bitsPerSecond) override;
    [[nodiscard]] LineSpeedReading ReadLineSpeed() override;
    [[nodiscard]] WriteResult Write(std::string_view bytes,
                                    std::chrono::milliseconds timeout) override;
    [[nodiscard]] int SetModemLine(ModemLine line, bool on) override;
    [[nodiscard]] DrainResult Drain(int bitsPerSecond, std::chrono::milliseconds most) override;
    [[nodiscard]] int Purge() override;
    [[nodiscard]] bool HungUp() override;
    void Close() override;

private:
    // 0, or why another process keeps us off a real serial device.
    [[nodiscard]] int CheckSerialDevice(const std::string& path, const struct stat& node);
    // EBUSY, noting the holder.
    [[nodiscard]] int HeldBy(pid_t pid);
    void NoteHolder(pid_t pid);
    // The error, noting what the device can tell about it.
    [[nodiscard]] int Refused(int error, const struct stat& node);

    PortChecks checks_;
    DeviceHolders holders_;
    DeviceRefusal refusal_;
    // Whether this opening has searched the processes already.
    bool searched_ = false;
    std::unique_ptr<UucpLock> lock_;
    int fd_ = -1;
};

} // namespace tolvik
