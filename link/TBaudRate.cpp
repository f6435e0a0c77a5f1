// SPDX-License-Identifier: MIT
#include "link/TBaudRate.h"

#include <array>
#include <cctype>

namespace tolvik {

namespace {

struct BaudRow {
    TBaudRate rate;
    const char* text;
    int bps;
};

// The rows stand in the order of the enumerators, because RowOf uses the enumerator's value as the
// index: br9600 is 7 and finds the eighth row. A rate added or moved in the enum needs the same
// change here, and a new array size.
constexpr std::array<BaudRow, 16> BaudTable{{
    {TBaudRate::brCustom, "Custom", CustomBaudRate},
    {TBaudRate::br110, "110", 110},
    {TBaudRate::br300, "300", 300},
    {TBaudRate::br600, "600", 600},
    {TBaudRate::br1200, "1200", 1200},
    {TBaudRate::br2400, "2400", 2400},
    {TBaudRate::br4800, "4800", 4800},
    {TBaudRate::br9600, "9600", 9600},
    {TBaudRate::br14400, "14400", 14400},
    {TBaudRate::br19200, "19200", 19200},
    {TBaudRate::br38400, "38400", 38400},
    {TBaudRate::br56000, "56000", 56000},
    {TBaudRate::br57600, "57600", 57600},
    {TBaudRate::br115200, "115200", 115200},
    {TBaudRate::br128000, "128000", 128000},
    {TBaudRate::br256000, "256000", 256000},
}};

// A value cast from outside the enum's range makes at() throw std::out_of_range instead of reading
// past the table.
const BaudRow& RowOf(TBaudRate rate) {
    return BaudTable.at(static_cast<std::size_t>(rate));
}

// Only a-z change, whatever the locale.
std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

} // namespace

std::string BaudRateToStr(TBaudRate rate) {
    return RowOf(rate).text;
}

TBaudRate StrToBaudRate(std::string_view text) {
    const std::string wanted = UpperAscii(text);
    // Both sides are upper-cased, so "custom" finds "Custom"; " 9600" with its blank matches no
    // row and reaches the fallback.
    for (const BaudRow& row : BaudTable)
        if (UpperAscii(row.text) == wanted)
            return row.rate;
    return TBaudRate::br9600;
}

// brCustom and br9600 both give 9600, so the speed alone does not tell which rate was chosen.
int BaudRateBps(TBaudRate rate) {
    return RowOf(rate).bps;
}

} // namespace tolvik
