// SPDX-License-Identifier: MIT
#include "link/TBaudRate.h"

#include <gtest/gtest.h>
#include <string>

using namespace tolvik;

namespace {

// Pins down the conversion between baud rates and their settings text. One table is checked in
// both directions; further texts are only read, to show that a match must be exact apart from the
// letter case of Custom and that anything else gives 9600. The tests share no state and can run in
// any order.
struct BaudRow {
    TBaudRate rate;
    const char* text;
};

class BaudRateTableTest : public ::testing::TestWithParam<BaudRow> {};

TEST_P(BaudRateTableTest, RowConvertsBothWays) {
    const BaudRow& row = GetParam();
    EXPECT_EQ(BaudRateToStr(row.rate), row.text);
    EXPECT_EQ(StrToBaudRate(row.text), row.rate);
}

// The lambda uses the text itself as the test's name. GoogleTest wants unique names of letters and
// digits, so a row whose text holds a blank or a sign, or repeats another, would not do here.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, BaudRateTableTest,
    ::testing::Values(BaudRow{TBaudRate::brCustom, "Custom"}, BaudRow{TBaudRate::br110, "110"},
                      BaudRow{TBaudRate::br300, "300"}, BaudRow{TBaudRate::br600, "600"},
                      BaudRow{TBaudRate::br1200, "1200"}, BaudRow{TBaudRate::br2400, "2400"},
                      BaudRow{TBaudRate::br4800, "4800"}, BaudRow{TBaudRate::br9600, "9600"},
                      BaudRow{TBaudRate::br14400, "14400"}, BaudRow{TBaudRate::br19200, "19200"},
                      BaudRow{TBaudRate::br38400, "38400"}, BaudRow{TBaudRate::br56000, "56000"},
                      BaudRow{TBaudRate::br57600, "57600"}, BaudRow{TBaudRate::br115200, "115200"},
                      BaudRow{TBaudRate::br128000, "128000"},
                      BaudRow{TBaudRate::br256000, "256000"}),
    [](const ::testing::TestParamInfo<BaudRow>& info) { return std::string(info.param.text); });

struct TextCase {
    const char* text;
    TBaudRate expected;
};

class BaudRateTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(BaudRateTextTest, ReadsAsTheRate) {
    // The quotes in the message make leading and trailing blanks visible.
    EXPECT_EQ(StrToBaudRate(GetParam().text), GetParam().expected)
        << "text \"" << GetParam().text << "\"";
}

// A blank or a neighbouring number must not reach a real row: several of these would land
// on 19200 or 115200 if the text were trimmed or parsed.
INSTANTIATE_TEST_SUITE_P(AnyCaseOfCustom, BaudRateTextTest,
                         ::testing::Values(TextCase{"custom", TBaudRate::brCustom},
                                           TextCase{"cUsToM", TBaudRate::brCustom},
                                           TextCase{"CUSTOM", TBaudRate::brCustom}));

// Since 9600 is also the fallback, " 9600" gives the same result trimmed or not. The telling texts
// are those near other rates: trimming " 19200" or parsing "019200" as a number would give
// br19200. "0x2580" is 9600 in hexadecimal, so it ends at the same rate either way.
INSTANTIATE_TEST_SUITE_P(
    NoRowGives9600, BaudRateTextTest,
    ::testing::Values(TextCase{"fast", TBaudRate::br9600}, TextCase{"", TBaudRate::br9600},
                      TextCase{" 9600", TBaudRate::br9600}, TextCase{"9600 ", TBaudRate::br9600},
                      TextCase{" 19200", TBaudRate::br9600}, TextCase{"115200 ", TBaudRate::br9600},
                      TextCase{"custom ", TBaudRate::br9600}, TextCase{"0x2580", TBaudRate::br9600},
                      TextCase{"1152", TBaudRate::br9600}, TextCase{"115201", TBaudRate::br9600},
                      TextCase{"31250", TBaudRate::br9600}, TextCase{"019200", TBaudRate::br9600}));

TEST(BaudRateCustomText, IsWrittenBackCapitalised) {
    // The rate keeps no trace of the text it was read from, so the spelling in the file is lost
    // and the table's own comes back.
    EXPECT_EQ(BaudRateToStr(StrToBaudRate("cUsToM")), "Custom");
}

} // namespace
