// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tolvik {

// The line rates the link offers, in this order; brCustom runs at the custom rate, 9600.
enum class TBaudRate {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000,
};

constexpr int CustomBaudRate = 9600;

// "Custom", "110", ... "256000".
std::string BaudRateToStr(TBaudRate rate);
// Compares upper-cased (a-z only) and untrimmed against the table; anything else is br9600.
TBaudRate StrToBaudRate(std::string_view text);
// The line speed in bits per second.
int BaudRateBps(TBaudRate rate);

} // namespace tolvik
