// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace tolvik {

// A failure of the serial link: a fixed text and the system's error number,
// shown as "<text> (win error code: <n>)".
class EComPort : public std::runtime_error {
public:
    EComPort(const std::string& text, int code);
    // The system's error number (errno), which the message shows as its "win error code".
    int ErrorNumber() const { return code_; }

private:
    int code_;
};

} // namespace tolvik
