// SPDX-License-Identifier: MIT
#include "relays/RelayCommand.h"

namespace tolvik {

// Joins relay number and state into the command text without checking the number's range.
std::string RelayCommand(int relay, bool on) {
    std::string command = "R";
    command += std::to_string(relay);
    command += on ? "=1s" : "=0s";
    return command;
}

} // namespace tolvik
