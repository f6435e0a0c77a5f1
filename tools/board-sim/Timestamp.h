// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// Local time as ISO 8601 with milliseconds: 2026-12-15T13:04:05.123
std::string Timestamp();

} // namespace tolvik
