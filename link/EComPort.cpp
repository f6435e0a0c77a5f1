// SPDX-License-Identifier: MIT
#include "link/EComPort.h"

namespace tolvik {

// The base class gets the finished message, while code_ keeps the bare number.
EComPort::EComPort(const std::string& text, int code)
    : std::runtime_error(text + " (win error code: " + std::to_string(code) + ")"), code_(code) {}

} // namespace tolvik
