// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tolvik {

// Printable ASCII as it stands; backslash, double quote, tab, CR and LF as C escapes;
// every other byte as \xHH, so a report shows exactly what arrived on the line.
std::string EscapedBytes(std::string_view bytes);

} // namespace tolvik
