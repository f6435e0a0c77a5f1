// SPDX-License-Identifier: MIT
#include "settings/ini/IniFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Checks what IniFile::ReadString returns for files given byte by byte, from names, blanks and
// quotes to line ends, long values and a byte order mark. In the table-driven part, one test body
// writes a case's content into a temporary folder, reads one key and compares; the suites supply
// the cases. Those reads ask with this fallback, so getting it back means that no key was found,
// which stays distinct from a key with an empty value. The tests at the end do without tables and
// cover missing files, a folder in the file's place and repeated reads.
const std::string Fallback = "<fallback>";

struct ReadCase {
    const char* name;
    // A std::string rather than a pointer, so that a case can hold a NUL byte or a value built at
    // run time.
    std::string content;
    const char* section;
    const char* key;
    std::string expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    TempFolder folder;
    // Initialised from folder, so it must stay declared after it.
    std::filesystem::path file = folder / "TOLVIK.ini";
};

TEST_P(IniReadTest, FindsTheValue) {
    const ReadCase& c = GetParam();
    WriteWholeFile(file, c.content);
    EXPECT_EQ(IniFile(file).ReadString(c.section, c.key, Fallback), c.expected);
}

// GoogleTest finds this through the parameter's namespace and prints the name in messages; without
// it the struct would be dumped as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

// Case is ignored in the file and in the question, but the whole name must match: neither ComX nor
// XCom answers for Com.
INSTANTIATE_TEST_SUITE_P(
    NamesIgnoreCase, IniReadTest,
    ::testing::Values(
        ReadCase{"ExactSpelling", "[Serial]\nCom=COM3\n", "Serial", "Com", "COM3"},
        ReadCase{"OtherCaseInFile", "[sERIAL]\ncOM=COM3\n", "Serial", "Com", "COM3"},
        ReadCase{"OtherCaseAsked", "[Serial]\nCom=COM3\n", "SERIAL", "com", "COM3"},
        ReadCase{"LongerSectionName", "[SerialX]\nCom=COM3\n", "Serial", "Com", Fallback},
        ReadCase{"LongerKeyName", "[Serial]\nComX=COM3\nXCom=COM4\n", "Serial", "Com", Fallback}),
    CaseName());

// Blanks around the value go first, then one pair of equal quotes, and blanks inside the quotes
// stay: from = " a " come the three characters between the quotes. A lone quote is both first and
// last character, yet it is no pair and stays. Only the first equals sign splits the line, so
// K=a=b gives a=b.
INSTANTIATE_TEST_SUITE_P(
    BlanksAndQuotes, IniReadTest,
    ::testing::Values(ReadCase{"BlanksAroundNames", "  [  Serial  ]  \n \t Com \t = COM3\n",
                               "Serial", "Com", "COM3"},
                      ReadCase{"BlanksAroundValue", "[Serial]\nCom= \t COM3 \t \n", "Serial", "Com",
                               "COM3"},
                      ReadCase{"BlanksInsideValueKept", "[S]\nK= a  b \n", "S", "K", "a  b"},
                      ReadCase{"DoubleQuotes", "[Output]\nValue=\"5 \"\n", "Output", "Value", "5 "},
                      ReadCase{"SingleQuotes", "[Output]\nValue=' 5'\n", "Output", "Value", " 5"},
                      ReadCase{"QuotesInsideBlanks", "[S]\nK= \" a \" \n", "S", "K", " a "},
                      ReadCase{"MixedQuotesKept", "[S]\nK=\"a'\n", "S", "K", "\"a'"},
                      ReadCase{"LoneQuoteKept", "[S]\nK=\"\n", "S", "K", "\""},
                      ReadCase{"EmptyQuotes", "[S]\nK=\"\"\n", "S", "K", ""},
                      ReadCase{"QuoteOnlyAtOneEnd", "[S]\nK=\"a\n", "S", "K", "\"a"},
                      ReadCase{"EmptyValueIsNoFallback", "[S]\nK=\n", "S", "K", ""},
                      ReadCase{"EqualsInValue", "[S]\nK=a=b\n", "S", "K", "a=b"}),
    CaseName());

// The search settles on the first section with the name and does not go on to a second one, even
// when the key is only there. Within the section the first matching key wins. Comment lines and
// lines without an equals sign are passed over, so Com followed by Com=COM5 gives COM5.
INSTANTIATE_TEST_SUITE_P(
    WhichLineCounts, IniReadTest,
    ::testing::Values(
        ReadCase{"FirstKeyWins", "[Serial]\nCom=COM3\nCom=COM4\n", "Serial", "Com", "COM3"},
        ReadCase{"FirstSectionWins", "[Serial]\nCom=COM3\n[serial]\nCom=COM4\n", "Serial", "Com",
                 "COM3"},
        ReadCase{"OnlyTheFirstSectionIsSearched", "[Serial]\nBaud=1\n[Serial]\nCom=COM4\n",
                 "Serial", "Com", Fallback},
        ReadCase{"KeyOfAnotherSection", "[Output]\nCom=COM3\n", "Serial", "Com", Fallback},
        ReadCase{"KeyBeforeAnySection", "Com=COM3\n[Serial]\n", "Serial", "Com", Fallback},
        ReadCase{"SectionEndsAtTheNext", "[Serial]\n[Output]\nCom=COM3\n", "Serial", "Com",
                 Fallback},
        ReadCase{"Comment", "[Serial]\n;Com=COM3\n", "Serial", "Com", Fallback},
        ReadCase{"IndentedComment", "[Serial]\n  ; Com=COM3\nCom=COM5\n", "Serial", "Com", "COM5"},
        ReadCase{"LineWithoutEquals", "[Serial]\nCom\nCom=COM5\n", "Serial", "Com", "COM5"},
        ReadCase{"EmptyFile", "", "Serial", "Com", Fallback}),
    CaseName());

// The CR of a CRLF must be gone before quotes are looked for, or the closing quote in CrLfQuoted
// would not be the last character. A last line counts without a line end, or with only the CR of
// one.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, IniReadTest,
    ::testing::Values(
        ReadCase{"CrLf", "[Serial]\r\nCom=COM3\r\n", "Serial", "Com", "COM3"},
        ReadCase{"CrLfQuoted", "[Output]\r\nValue=\"5 \"\r\n", "Output", "Value", "5 "},
        ReadCase{"NoFinalLineEnd", "[Serial]\nCom=COM3", "Serial", "Com", "COM3"},
        ReadCase{"FinalCr", "[Serial]\r\nCom=COM3\r", "Serial", "Com", "COM3"},
        ReadCase{"CrLfSectionLine", "[Serial]\r\n\r\nCom=COM3\r\n", "Serial", "Com", "COM3"}),
    CaseName());

// Values are cut to 2047 characters, and the quotes do not count towards them: 2047 q in quotes
// take 2049 bytes in the file and still come back whole. Cutting before unquoting would lose the
// closing quote.
INSTANTIATE_TEST_SUITE_P(
    LongValues, IniReadTest,
    ::testing::Values(ReadCase{"Exactly2047", "[S]\nK=" + std::string(2047, 'a') + "\n", "S", "K",
                               std::string(2047, 'a')},
                      ReadCase{"CutFrom2048", "[S]\nK=" + std::string(2047, 'a') + "b\n", "S", "K",
                               std::string(2047, 'a')},
                      ReadCase{"CutFrom5000", "[S]\nK=" + std::string(5000, 'c') + "\n[T]\n", "S",
                               "K", std::string(2047, 'c')},
                      ReadCase{"CutAfterUnquoting", "[S]\nK=\"" + std::string(2047, 'q') + "\"\n",
                               "S", "K", std::string(2047, 'q')}),
    CaseName());

const std::string ByteOrderMark = "\xEF\xBB\xBF";

// A CR is trimmed like a blank around names and values; inside a value it stays.
INSTANTIATE_TEST_SUITE_P(
    StrayCrs, IniReadTest,
    ::testing::Values(
        ReadCase{"CrCrLf", "[Serial]\r\nCom=COM3\r\r\n", "Serial", "Com", "COM3"},
        ReadCase{"CrsAndBlanksBeforeLf", "[Serial]\nCom=COM3 \r\t\r\n", "Serial", "Com", "COM3"},
        ReadCase{"CrRightAfterEquals", "[Serial]\nCom=\rCOM3\n", "Serial", "Com", "COM3"},
        ReadCase{"CrInsideKept", "[Serial]\nCom=tty\rUSB0\n", "Serial", "Com", "tty\rUSB0"},
        ReadCase{"CrInsideQuotes", "[Serial]\nCom=\"\rCOM3\r\"\n", "Serial", "Com", "COM3"},
        ReadCase{"CrsAroundNames", "[Serial]\r\r\nCom\r=COM3\n", "Serial", "Com", "COM3"},
        ReadCase{"CrLeftByTheCut", "[S]\nK=" + std::string(2046, 'a') + "\rb\n", "S", "K",
                 std::string(2046, 'a')},
        ReadCase{"CrLeftByTheNul", std::string("[S]\nK=ab\r\0c\n", 12), "S", "K", "ab"}),
    CaseName());

// Files from editors that end lines with CR alone.
INSTANTIATE_TEST_SUITE_P(
    CrLineEnds, IniReadTest,
    ::testing::Values(
        ReadCase{"FirstSection", "[Serial]\rCom=COM3\rBaudRate=19200\r\r[Output]\rValue=5\r",
                 "Serial", "Com", "COM3"},
        ReadCase{"LastSection", "[Serial]\rCom=COM3\rBaudRate=19200\r\r[Output]\rValue=5\r",
                 "Output", "Value", "5"},
        ReadCase{"NoFinalLineEnd", "[Output]\rValue=5", "Output", "Value", "5"},
        ReadCase{"FirstKeyWins", "[Serial]\rCom=COM3\rCom=COM4\r", "Serial", "Com", "COM3"},
        ReadCase{"SectionEndsAtTheNext", "[Serial]\r[Output]\rCom=COM3\r", "Serial", "Com",
                 Fallback},
        ReadCase{"Comment", "[Serial]\r;Com=COM3\rCom=COM5\r", "Serial", "Com", "COM5"}),
    CaseName());

// The mark is skipped only as the first bytes of the file. In front of a later header it is
// ordinary text, so that line opens no section and the key below it is not found under Serial.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, IniReadTest,
    ::testing::Values(
        ReadCase{"BeforeTheFirstSection", ByteOrderMark + "[Output]\nValue=5\n", "Output", "Value",
                 "5"},
        ReadCase{"WithCrLf", ByteOrderMark + "[Output]\r\nValue=5\r\n", "Output", "Value", "5"},
        ReadCase{"WithCrLineEnds", ByteOrderMark + "[Output]\rValue=5\r", "Output", "Value", "5"},
        ReadCase{"OnlyAtTheStart", "[Output]\nValue=5\n" + ByteOrderMark + "[Serial]\nCom=COM3\n",
                 "Serial", "Com", Fallback},
        ReadCase{"Alone", ByteOrderMark, "Output", "Value", Fallback}),
    CaseName());

class IniFileAccessTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path file = folder / "TOLVIK.ini";
};

// Reading must not create anything: the file is still absent after the fallback was returned.
TEST_F(IniFileAccessTest, MissingFileOrFolderGivesTheFallback) {
    EXPECT_EQ(IniFile(file).ReadString("Serial", "Com", "COM1"), "COM1");
    EXPECT_EQ(IniFile(folder / "missing" / "TOLVIK.ini").ReadString("Serial", "Com", "COM1"),
              "COM1");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Here the path exists but holds no readable text, which must end in the fallback rather than in
// an exception.
TEST_F(IniFileAccessTest, FolderInPlaceOfTheFileGivesTheFallback) {
    std::filesystem::create_directory(file);
    EXPECT_EQ(IniFile(file).ReadString("Serial", "Com", "COM1"), "COM1");
}

TEST_F(IniFileAccessTest, EveryReadSeesTheFileAsItIsNow) {
    // Made before the file exists and used for every read below, so a value kept from construction
    // or from an earlier read would show up as a wrong answer.
    const IniFile ini(file);
    WriteWholeFile(file, "[Serial]\nCom=COM3\n");
    EXPECT_EQ(ini.ReadString("Serial", "Com", "COM1"), "COM3");
    WriteWholeFile(file, "[Serial]\nCom=COM4\n");
    EXPECT_EQ(ini.ReadString("Serial", "Com", "COM1"), "COM4");
    std::filesystem::remove(file);
    EXPECT_EQ(ini.ReadString("Serial", "Com", "COM1"), "COM1");
}

} // namespace
