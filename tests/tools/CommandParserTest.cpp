// SPDX-License-Identifier: MIT
#include "tools/board-sim/CommandParser.h"

#include "tests/support/CaseName.h"
#include "tools/board-sim/EscapedBytes.h"

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::testing::CaseName;

namespace {

using Lines = std::vector<std::string>;

// Everything the parser yields for a stream, the final flush included, as the log shows it.
Lines ParseInChunks(const std::vector<std::string_view>& chunks) {
    // One parser takes all the chunks, so a command split between two of them is carried over.
    // Flush comes last, as it turns whatever is still unfinished into a report.
    CommandParser parser;
    Lines lines;
    for (std::string_view chunk : chunks)
        for (const ParsedInput& input : parser.Feed(chunk))
            lines.push_back(Describe(input));
    if (auto report = parser.Flush())
        lines.push_back(Describe(*report));
    return lines;
}

Lines Parse(std::string_view stream) {
    return ParseInChunks({stream});
}

// Sixteen commands run together with no separator, each relay on and then off. For relay 3 the
// stream gains R3=1sR3=0s, and the expected lines are "R3=1s relay 3 on" and "R3=0s relay 3 off".
TEST(CommandParserTest, EveryRelayOnAndOff) {
    std::string stream;
    Lines expected;
    for (int relay = 1; relay <= 8; ++relay) {
        for (bool on : {true, false}) {
            const std::string digit = std::to_string(relay);
            stream += "R" + digit + (on ? "=1s" : "=0s");
            expected.push_back("R" + digit + (on ? "=1s relay " : "=0s relay ") + digit +
                               (on ? " on" : " off"));
        }
    }
    EXPECT_EQ(Parse(stream), expected);
}

TEST(CommandParserTest, YieldsStructuredCommands) {
    CommandParser parser;
    const auto parsed = parser.Feed("R3=1sR8=0s");
    ASSERT_EQ(parsed.size(), 2u);
    // std::get throws if the entry holds the other alternative, so this checks the kind of result
    // as well as its values.
    EXPECT_EQ(std::get<BoardCommand>(parsed[0]), (BoardCommand{3, true}));
    EXPECT_EQ(std::get<BoardCommand>(parsed[1]), (BoardCommand{8, false}));
}

// A stream and the full list of lines it must give, including a report that appears only at the
// final flush.
struct MalformedCase {
    const char* name;
    std::string stream;
    Lines expected;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class MalformedStreamTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStreamTest, ReportsBadBytesAndResynchronisesOnNextR) {
    EXPECT_EQ(Parse(GetParam().stream), GetParam().expected);
}

using namespace std::string_literals;

// The first byte that does not fit decides the fault, and the report then runs up to the next R.
// In R4:1sR4=1s the colon is at fault, 1s is swallowed with it, and the second R starts a good
// command. In R5=1R6=0s the unexpected byte is itself an R, so it opens the next command and is
// left out of the report. The s suffix on the binary stream keeps its leading zero byte, where a
// plain literal would end at once.
INSTANTIATE_TEST_SUITE_P(
    BoardSimStreams, MalformedStreamTest,
    ::testing::Values(
        MalformedCase{"RelayZero",
                      "R0=1sR1=1s",
                      {"\"R0=1s\" malformed: relay number not 1 to 8", "R1=1s relay 1 on"}},
        MalformedCase{"RelayNine",
                      "R2=1sR9=0sR2=0s",
                      {"R2=1s relay 2 on", "\"R9=0s\" malformed: relay number not 1 to 8",
                       "R2=0s relay 2 off"}},
        MalformedCase{"BadValue",
                      "R3=2sR3=1s",
                      {"\"R3=2s\" malformed: value not 0 or 1", "R3=1s relay 3 on"}},
        MalformedCase{
            "MissingEquals",
            "R4:1sR4=1s",
            {"\"R4:1s\" malformed: expected = after the relay number", "R4=1s relay 4 on"}},
        MalformedCase{"MissingSBeforeNextCommand",
                      "R5=1R6=0s",
                      {"\"R5=1\" malformed: expected s after the value", "R6=0s relay 6 off"}},
        MalformedCase{"LineEndInPlaceOfS",
                      "R5=1\r\nR5=1s",
                      {"\"R5=1\\r\\n\" malformed: expected s after the value", "R5=1s relay 5 on"}},
        MalformedCase{"GarbageBetweenCommands",
                      "R1=1s\r\nhello, board\tR2=1s",
                      {"R1=1s relay 1 on",
                       "\"\\r\\nhello, board\\t\" malformed: not a command, expected R",
                       "R2=1s relay 2 on"}},
        MalformedCase{"BinaryBytesBeforeFirstCommand",
                      "\x00\xff\x7f\"\\R7=0s"s,
                      {"\"\\x00\\xff\\x7f\\\"\\\\\" malformed: not a command, expected R",
                       "R7=0s relay 7 off"}},
        MalformedCase{"LowerCaseR",
                      "r1=1sR1=1s",
                      {"\"r1=1s\" malformed: not a command, expected R", "R1=1s relay 1 on"}},
        MalformedCase{"RInsideBrokenCommandStartsANewOne",
                      "R7=R8=1s",
                      {"\"R7=\" malformed: value not 0 or 1", "R8=1s relay 8 on"}},
        MalformedCase{"DoubledR",
                      "RR1=0s",
                      {"\"R\" malformed: relay number not 1 to 8", "R1=0s relay 1 off"}},
        MalformedCase{"RAfterSkippedBytesStartsANewOne",
                      "R9xyR2=1s",
                      {"\"R9xy\" malformed: relay number not 1 to 8", "R2=1s relay 2 on"}},
        MalformedCase{"CommandCutShortAtEnd",
                      "R1=1sR2=",
                      {"R1=1s relay 1 on", "\"R2=\" malformed: command cut short"}},
        MalformedCase{"GarbageAtEnd",
                      "R1=0s\n",
                      {"R1=0s relay 1 off", "\"\\n\" malformed: not a command, expected R"}}),
    CaseName());

// More bad bytes may still follow, so the parser holds its report until an R closes the run. The
// R1 that closes it is also the start of a command, which the last Feed completes with =1s.
TEST(CommandParserTest, BrokenBytesAreReportedOnlyOnceTheNextRArrives) {
    CommandParser parser;
    EXPECT_TRUE(parser.Feed("R9=1s garbage").empty());
    const auto parsed = parser.Feed("R1");
    ASSERT_EQ(parsed.size(), 1u);
    // The later garbage joins the same report, which keeps the fault of the first bad byte, the 9.
    EXPECT_EQ(std::get<MalformedInput>(parsed[0]),
              (MalformedInput{"R9=1s garbage", Fault::BadRelay}));
    EXPECT_EQ(std::get<BoardCommand>(parser.Feed("=1s").at(0)), (BoardCommand{1, true}));
}

// A finished command leaves nothing to flush, just like a new parser; only a begun one does.
TEST(CommandParserTest, FlushReportsNothingBetweenCommandsAndParserGoesOn) {
    CommandParser parser;
    EXPECT_FALSE(parser.Flush().has_value());
    parser.Feed("R1=1s");
    EXPECT_FALSE(parser.Flush().has_value());
    parser.Feed("R1=");
    EXPECT_EQ(parser.Flush(), (MalformedInput{"R1=", Fault::CutShort}));
    // The first Flush took the unfinished bytes away, so the same piece is not reported twice.
    EXPECT_FALSE(parser.Flush().has_value());
    EXPECT_EQ(Parse("=1sR2=1s"),
              (Lines{"\"=1s\" malformed: not a command, expected R", "R2=1s relay 2 on"}));
}

// Splits the stream at every subset of its inner boundaries: 2^(n-1) chunkings.
TEST(CommandParserTest, ResultDoesNotDependOnChunking) {
    // Mixes whole commands, stray bytes, a bad relay number and a cut-off end, yet stays short
    // because each further byte doubles the work. Its 16 bytes have 15 inner boundaries, which
    // makes 32768 chunkings.
    const std::string stream = "R2=1sxR9R7=0s\nR3";
    const Lines expected{"R2=1s relay 2 on",
                         "\"x\" malformed: not a command, expected R",
                         "\"R9\" malformed: relay number not 1 to 8",
                         "R7=0s relay 7 off",
                         "\"\\n\" malformed: not a command, expected R",
                         "\"R3\" malformed: command cut short"};
    // The unsplit stream is checked first, so that a failure below can only come from the
    // splitting.
    ASSERT_EQ(Parse(stream), expected);
    const unsigned boundaries = static_cast<unsigned>(stream.size()) - 1;
    for (unsigned cuts = 0; cuts < (1u << boundaries); ++cuts) {
        std::vector<std::string_view> chunks;
        std::size_t start = 0;
        for (unsigned i = 0; i < boundaries; ++i) {
            // Bit i set means a cut after byte i. With cuts = 5, bits 0 and 2 are set, and the
            // chunks are "R", "2=" and the rest from "1s" on.
            if (cuts & (1u << i)) {
                chunks.push_back(std::string_view(stream).substr(start, i + 1 - start));
                start = i + 1;
            }
        }
        // The last cut falls before the final byte at the latest, so this chunk is never empty.
        // With cuts = 0 it is the whole stream.
        chunks.push_back(std::string_view(stream).substr(start));
        // Stops at the first mask that fails, instead of printing thousands of similar failures.
        ASSERT_EQ(ParseInChunks(chunks), expected) << "cut mask " << cuts;
    }
}

TEST(EscapedBytesTest, PrintableAsIsOthersEscaped) {
    // Space and tilde are the two ends of the printable ASCII range, and both stay as they are.
    EXPECT_EQ(EscapedBytes("R3=1s ~"), "R3=1s ~");
    // Quote and backslash are printable but escaped too, so that they cannot be mistaken for the
    // closing quote or an escape in a log line.
    EXPECT_EQ(EscapedBytes("\\\"\t\r\n"), "\\\\\\\"\\t\\r\\n");
    // The length is given because the text begins with a zero byte, at which a plain literal would
    // end.
    EXPECT_EQ(EscapedBytes(std::string("\x00\x1f\x7f\x80\xff", 5)), "\\x00\\x1f\\x7f\\x80\\xff");
}

} // namespace
