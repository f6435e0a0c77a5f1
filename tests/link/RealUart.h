// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik::testing {

// The machine's own UART at /dev/ttyS0, for the cases only real hardware shows. Tests that use
// it take turns (through a lock of their own), since the link claims the device for itself.
class RealUart {
public:
    static constexpr const char* Path = "/dev/ttyS0";

    RealUart();
    ~RealUart();
    RealUart(const RealUart&) = delete;
    RealUart& operator=(const RealUart&) = delete;

    // Why the UART cannot be used here; empty when it can.
    const std::string& Unusable() const { return unusable_; }
    // The fastest rate its clock gives (115200 on a PC's 16550A).
    int BaudBase() const { return baudBase_; }

private:
    int turn_ = -1;
    std::string unusable_;
    int baudBase_ = 0;
};

} // namespace tolvik::testing
