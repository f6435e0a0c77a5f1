// SPDX-License-Identifier: MIT
#include "app/cli/PulseArguments.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// Checks how two command line arguments, a pulse length and a relay mask, are read from text. Each
// table row goes through its parser, which returns a value or nothing and gives its reason in the
// string passed as second argument. The loops turn "nothing" into -1, so accepted and refused rows
// share one comparison.
TEST(PulseDurationTest, NumbersWithAUnitWithinTenMillisecondsToAnHour) {
    struct Case {
        const char* text;
        long long milliseconds; // -1: refused
        const char* why;
    };
    // 0.01s is 10ms, the lowest length allowed, and 9ms falls just below it. 1.5ms is also too
    // short, but the reason it must give is the fraction.
    const Case cases[] = {
        {"500ms", 500, ""},
        {"2s", 2000, ""},
        {"1.5s", 1500, ""},
        {"1m", 60000, ""},
        {"1h", 3600000, ""},
        {"10ms", 10, ""},
        {"0.01s", 10, ""},
        {"9ms", -1, "\"9ms\" is outside the allowed range: a pulse lasts 10ms to 1h (3600000ms)"},
        {"61m", -1, "\"61m\" is outside the allowed range: a pulse lasts 10ms to 1h (3600000ms)"},
        {"1.5ms", -1, "\"1.5ms\" is not a whole number of milliseconds"},
        {"500", -1,
         "\"500\" is not a duration: give a number and a unit, as 500ms, 2s, 1.5s or 1m"},
        {"-1s", -1,
         "\"-1s\" is not a duration: give a number and a unit, as 500ms, 2s, 1.5s or 1m"},
        {"1 s", -1,
         "\"1 s\" is not a duration: give a number and a unit, as 500ms, 2s, 1.5s or 1m"},
        {"", -1, "\"\" is not a duration: give a number and a unit, as 500ms, 2s, 1.5s or 1m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto duration = PulseDuration(QString::fromUtf8(c.text), why);
        EXPECT_EQ(duration ? duration->count() : -1, c.milliseconds);
        // An accepted row has an empty reason, so this also fails if a good duration leaves text
        // behind.
        EXPECT_EQ(why.toStdString(), c.why);
    }
}

TEST(RelayMaskArgumentTest, DecimalAndBothHexFormsFromZeroTo255) {
    struct Case {
        const char* text;
        int mask; // -1: refused
    };
    // $81 is 8 * 16 + 1 = 129. 0x100 is 256, one past the highest mask.
    const Case cases[] = {
        {"0", 0},     {"5", 5},    {"255", 255}, {"0x05", 5},   {"0XFF", 255},
        {"$81", 129}, {"x10", 16}, {"256", -1},  {"-1", -1},    {"+5", -1},
        {" 5", -1},   {"0x", -1},  {"five", -1}, {"0x100", -1}, {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto mask = RelayMaskArgument(QString::fromUtf8(c.text), why);
        EXPECT_EQ(mask ? static_cast<int>(*mask) : -1, c.mask);
        // Only the presence of a reason is fixed here, not its wording.
        EXPECT_EQ(why.isEmpty(), c.mask >= 0) << why.toStdString();
    }
}

} // namespace
