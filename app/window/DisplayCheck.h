// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace tolvik {

// Why no window can be shown here, in one line that says what to use instead; nothing when
// the display looks usable. Asked before the application object exists, because Qt ends the
// process with an abort when its display cannot be reached.
std::optional<std::string> NoDisplayReason();

} // namespace tolvik
