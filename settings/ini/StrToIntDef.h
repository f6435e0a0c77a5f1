// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace tolvik {

// Reads a stored integer: leading blanks, one sign, decimal or $/x/X/0x/0X hexadecimal;
// anything else gives fallback.
int StrToIntDef(std::string_view text, int fallback);

} // namespace tolvik
