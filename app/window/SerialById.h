// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tolvik {

// The stable names udev gives serial adapters (/dev/serial/by-id/usb-FTDI_...-if00-port0),
// keyed by the device node each one leads to (/dev/ttyUSB0). Empty when the folder is
// missing, as it is on machines without such adapters.
std::map<std::string, std::string>
SerialByIdNames(const std::filesystem::path& folder = "/dev/serial/by-id");

} // namespace tolvik
