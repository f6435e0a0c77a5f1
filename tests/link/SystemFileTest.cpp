// SPDX-License-Identifier: MIT
#include "link/SystemFile.h"

#include "link/ProcessInfo.h"
#include "tests/support/TempFolder.h"

#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// A run of separators counts as one, and those at either end add no empty word, so a text of
// blanks alone gives an empty list.
TEST(SystemFileTest, WordsAreSplitAtBlanksTabsAndLineBreaks) {
    const struct {
        std::string_view text;
        std::vector<std::string_view> words;
    } cases[] = {
        {"", {}},
        {" \t\n", {}},
        {"R", {"R"}},
        {" S 1  2\t3\n", {"S", "1", "2", "3"}},
        {"4136 service\n", {"4136", "service"}},
    };
    for (const auto& one : cases)
        EXPECT_EQ(WordsOf(one.text), one.words) << "text \"" << one.text << '"';
}

// The whole word must be used up: trailing letters, a leading blank, a plus sign or a hex prefix
// make it no number. A value too large for the type gives nothing as well, not the nearest limit.
TEST(SystemFileTest, OnlyAWholeDecimalWordIsANumber) {
    const struct {
        std::string_view word;
        std::optional<long> number;
    } cases[] = {
        {"0", 0},
        {"34817", 34817},
        {"-1", -1},
        {"", std::nullopt},
        {"12x", std::nullopt},
        {"+1", std::nullopt},
        {"0x10", std::nullopt},
        {" 7", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& one : cases)
        EXPECT_EQ(NumberOf<long>(one.word), one.number) << "word \"" << one.word << '"';
    // The largest 64-bit value still fits, and a minus sign is refused for an unsigned type, not
    // wrapped round to that same value.
    EXPECT_EQ(NumberOf<unsigned long long>("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(NumberOf<unsigned long long>("-1"), std::nullopt);
}

// A text without a break is its own first line, and an empty first line is returned as it is, not
// skipped.
TEST(SystemFileTest, TheFirstLineEndsAtTheFirstLineBreak) {
    EXPECT_EQ(FirstLine("0123abcd\nsecond\n"), "0123abcd");
    EXPECT_EQ(FirstLine("no break"), "no break");
    EXPECT_EQ(FirstLine("\nafter an empty line"), "");
    EXPECT_EQ(FirstLine(""), "");
}

TEST(SystemFileTest, AFileIsReadWholeUpToItsLimit) {
    const TempFolder folder;
    WriteWholeFile(folder / "machine-id", "0123456789abcdef\n");
    EXPECT_EQ(ReadSystemFile(folder / "machine-id"), "0123456789abcdef\n");
    // The limit cuts the text short and is not an error: 4 of the 17 bytes come back.
    EXPECT_EQ(ReadSystemFile(folder / "machine-id", 4), "0123");
    const std::string large(100000, 'x');
    WriteWholeFile(folder / "large", large);
    // A limit equal to the file's size must not lose the last byte.
    EXPECT_EQ(ReadSystemFile(folder / "large", large.size()), large);
}

TEST(SystemFileTest, WhatCannotBeReadGivesNothingAndAFifoDoesNotHold) {
    const TempFolder folder;
    EXPECT_EQ(ReadSystemFile(folder / "missing"), std::nullopt);
    EXPECT_EQ(ReadSystemFile(folder.path()), std::nullopt) << "a folder";
    // Nobody writes to it: a blocking open would wait for ever.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // With no writer, a FIFO opened without blocking reads as ended at once. That is an empty
    // text, distinct from the nullopt of a file that cannot be read.
    EXPECT_EQ(ReadSystemFile(folder / "fifo"), "");
}

TEST(SystemFileTest, ARunningProcessHasItsNameAndStartFromProc) {
    // The kernel ends the name with a line break, which FirstLine takes off. The result is copied
    // into a string because the temporary text dies with this statement.
    const std::string own(FirstLine(ReadSystemFile("/proc/self/comm").value_or("")));
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(ProcessName(::getpid()), own);
    const std::optional<std::time_t> started = ProcessStartTime(::getpid());
    ASSERT_TRUE(started.has_value());
    // Taken after the start time was read, so the start cannot lie ahead of it unless the clock is
    // set back.
    const std::time_t now = std::time(nullptr);
    EXPECT_LE(*started, now);
    EXPECT_GT(*started, now - 24 * 3600) << "this test started less than a day ago";
    // A pid that names no process gives an empty name and no start time, without throwing.
    EXPECT_EQ(ProcessName(-1), "");
    EXPECT_EQ(ProcessStartTime(-1), std::nullopt);
}

} // namespace
