// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// The port a link names before any is set, and the settings file's default when it names none.
inline constexpr const char* DefaultPort = "COM1";

} // namespace tolvik
