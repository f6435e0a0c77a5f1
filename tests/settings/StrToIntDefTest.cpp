// SPDX-License-Identifier: MIT
#include "settings/ini/StrToIntDef.h"

#include <climits>
#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// Checks StrToIntDef against tables of texts and expected numbers, with this value as the fallback
// throughout the tables. No row expects 77 as a number that was read, so 77 means that the text
// was refused. The tables share one test body, and a separate test varies the fallback itself.
constexpr int Fallback = 77;

struct IntCase {
    const char* text;
    int expected;
};

class StrToIntDefTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntDefTest, ReadsTheNumberOrGivesTheFallback) {
    EXPECT_EQ(StrToIntDef(GetParam().text, Fallback), GetParam().expected)
        << "text \"" << GetParam().text << "\"";
}

// The limits of int are read exactly, and one step beyond them gives the fallback. 4294967301 is
// 2^32 + 5, so a reader that wrapped around would give 5.
INSTANTIATE_TEST_SUITE_P(
    Decimal, StrToIntDefTest,
    ::testing::Values(IntCase{"5", 5}, IntCase{"0", 0}, IntCase{"007", 7}, IntCase{"256", 256},
                      IntCase{"-1", -1}, IntCase{"+7", 7}, IntCase{"-0", 0}, IntCase{" 5", 5},
                      IntCase{"\t 5", 5}, IntCase{"  -12", -12}, IntCase{"2147483647", INT_MAX},
                      IntCase{"-2147483648", INT_MIN}, IntCase{"2147483648", Fallback},
                      IntCase{"-2147483649", Fallback}, IntCase{"4294967301", Fallback},
                      IntCase{"99999999999999999999999", Fallback}));

// Up to 32 bits the digits are a bit pattern: $FFFFFFFF is -1, and a minus sign in front turns
// that into 1. Leading zeros do not count, so the nine digits of $000000001 are still 1, while
// $100000000 needs 33 bits.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, StrToIntDefTest,
    ::testing::Values(IntCase{"$05", 5}, IntCase{"0x05", 5}, IntCase{"0X05", 5}, IntCase{"x5", 5},
                      IntCase{"X5", 5}, IntCase{"$ff", 255}, IntCase{"$Ab", 171},
                      IntCase{" $10", 16}, IntCase{"-$10", -16}, IntCase{"+0x10", 16},
                      IntCase{"$7FFFFFFF", INT_MAX}, IntCase{"$80000000", INT_MIN},
                      IntCase{"$FFFFFFFF", -1}, IntCase{"-$FFFFFFFF", 1},
                      IntCase{"-0x80000000", INT_MIN}, IntCase{"$000000001", 1},
                      IntCase{"$123456789", Fallback}, IntCase{"$100000000", Fallback}));

// Blanks may lead but not trail, and a sign must come before the prefix: -$10 is read, $-5 is not.
INSTANTIATE_TEST_SUITE_P(
    Malformed, StrToIntDefTest,
    ::testing::Values(IntCase{"", Fallback}, IntCase{" ", Fallback}, IntCase{"-", Fallback},
                      IntCase{"+", Fallback}, IntCase{"$", Fallback}, IntCase{"0x", Fallback},
                      IntCase{"x", Fallback}, IntCase{"5 ", Fallback}, IntCase{"5\t", Fallback},
                      IntCase{"5\n", Fallback}, IntCase{"1 2", Fallback}, IntCase{"5a", Fallback},
                      IntCase{"$5g", Fallback}, IntCase{"$ 5", Fallback}, IntCase{"+-5", Fallback},
                      IntCase{"--5", Fallback}, IntCase{"0x-5", Fallback}, IntCase{"$-5", Fallback},
                      IntCase{"1.5", Fallback}, IntCase{"1e3", Fallback}, IntCase{"0b1", Fallback},
                      IntCase{"h5", Fallback}, IntCase{"00x5", Fallback}));

TEST(StrToIntDefFallback, IsReturnedAsGiven) {
    EXPECT_EQ(StrToIntDef("", 0), 0);
    EXPECT_EQ(StrToIntDef("five", -3), -3);
    EXPECT_EQ(StrToIntDef("5 ", INT_MIN), INT_MIN);
}

} // namespace
