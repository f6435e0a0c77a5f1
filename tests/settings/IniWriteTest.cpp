// SPDX-License-Identifier: MIT
#include "settings/ini/IniFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Checks what IniFile::WriteString leaves in the file, mostly by comparing whole files byte for
// byte, because an edit must not disturb anything but the value or the lines it adds. The fixture
// sets up a temporary folder, a path in it and the IniFile, in that order, as each is built from
// the one before; the file itself does not exist until a test or a write makes it. The
// parameterised fixtures derive from this one and add their own case tables: edits, values holding
// a CR, and text that must be refused.
class IniWriteTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path file = folder / "TOLVIK.ini";
    IniFile ini{file};
};

// Foreign sections, comments, blank lines, odd spelling and CRLF: only the values change.
TEST_F(IniWriteTest, RewritesKeepEverythingButTheValues) {
    // Value and Com each occur in two sections, so a search that ignored the section would change
    // the wrong line. The last line has no line end and must not gain one.
    const std::string before = "; TOLVIK front panel\r\n"
                               "\r\n"
                               "[Display]\r\n"
                               "Theme = dark\r\n"
                               "Value=keep\r\n"
                               "\r\n"
                               "[serial]\r\n"
                               "; the board's adapter\r\n"
                               "com = COM3\r\n"
                               "BAUDRATE=19200\r\n"
                               "\r\n"
                               "\r\n"
                               "  [OUTPUT]  \r\n"
                               "  value  =  '17'  \r\n"
                               "; trailing comment\r\n"
                               "[Extra]\r\n"
                               "Com=COM8";
    WriteWholeFile(file, before);

    // Output stands below Serial in the file but is written first, and the new values differ in
    // length from some of the old ones, so every write has to find its line in the file as it is
    // then.
    ini.WriteString("Output", "Value", "42");
    ini.WriteString("Serial", "Com", "COM7");
    ini.WriteString("Serial", "BaudRate", "115200");

    // Bytes up to the equals sign stay and everything behind it up to the line end is replaced. So
    // "com = COM3" becomes "com =COM7", and the quotes and trailing blanks around 17 go with the
    // old value.
    const std::string after = "; TOLVIK front panel\r\n"
                              "\r\n"
                              "[Display]\r\n"
                              "Theme = dark\r\n"
                              "Value=keep\r\n"
                              "\r\n"
                              "[serial]\r\n"
                              "; the board's adapter\r\n"
                              "com =COM7\r\n"
                              "BAUDRATE=115200\r\n"
                              "\r\n"
                              "\r\n"
                              "  [OUTPUT]  \r\n"
                              "  value  =42\r\n"
                              "; trailing comment\r\n"
                              "[Extra]\r\n"
                              "Com=COM8";
    EXPECT_EQ(ReadWholeFile(file), after);
    EXPECT_EQ(ini.ReadString("Serial", "Com", ""), "COM7");
    EXPECT_EQ(ini.ReadString("Serial", "BaudRate", ""), "115200");
    EXPECT_EQ(ini.ReadString("Output", "Value", ""), "42");
    // The keys of the same name in the foreign sections still give their old values.
    EXPECT_EQ(ini.ReadString("Display", "Value", ""), "keep");
    EXPECT_EQ(ini.ReadString("Extra", "Com", ""), "COM8");
}

TEST_F(IniWriteTest, MissingFileIsCreatedWithOnlyTheKey) {
    // With no file there are no line ends to follow, so LF is used, and no blank line is put
    // before the first section.
    ini.WriteString("Output", "Value", "0");
    EXPECT_EQ(ReadWholeFile(file), "[Output]\nValue=0\n");
}

TEST_F(IniWriteTest, ValuesComeBackAsWritten) {
    // The list holds character pointers, so each pass builds its own string. The first pass
    // creates the file and the later ones replace the value before them. Behind the equals sign a
    // semicolon or a bracket is plain text, and the empty value must come back as empty, not as
    // the fallback.
    for (const std::string value : {"a=b;c", "[x]", "; not a comment", "", "5"}) {
        ini.WriteString("Output", "Value", value);
        EXPECT_EQ(ini.ReadString("Output", "Value", "<fallback>"), value);
    }
}

// One write, with the complete file before and after it, line ends included.
struct EditCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// IniWriteTest is already a GoogleTest Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class IniEditTest : public IniWriteTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(IniEditTest, ChangesOnlyWhatItMust) {
    const EditCase& c = GetParam();
    WriteWholeFile(file, c.before);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadWholeFile(file), c.after);
}

// Names the case in failure messages in place of a dump of its bytes.
void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name;
}

// The key is found by the same rules as in reading: case is ignored and the first match in the
// first section counts, so K=2 and the second section stay. The line keeps whatever end it had.
// None is added to a last line without one, and a last line ending in a bare CR keeps just that
// CR.
INSTANTIATE_TEST_SUITE_P(
    ExistingKey, IniEditTest,
    ::testing::Values(EditCase{"KeepsTheSpellingOfTheName", "[S]\r\nkEy=1\r\n", "s", "KEY", "2",
                               "[S]\r\nkEy=2\r\n"},
                      EditCase{"KeepsBytesUpToTheEquals", "[S]\n\t Key \t=  old value  \nNext=1\n",
                               "S", "Key", "new", "[S]\n\t Key \t=new\nNext=1\n"},
                      EditCase{"FirstKeyOfFirstSection", "[S]\nK=1\nK=2\n[S]\nK=3\n", "S", "K", "9",
                               "[S]\nK=9\nK=2\n[S]\nK=3\n"},
                      EditCase{"LastLineWithoutLineEnd", "[S]\nK=1", "S", "K", "22", "[S]\nK=22"},
                      EditCase{"LastLineEndingInCr", "[S]\r\nK=1\r", "S", "K", "22",
                               "[S]\r\nK=22\r"},
                      EditCase{"EmptyValue", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"}),
    CaseName());

// A new key goes right below the section's last key, or below the header if there is none, so
// blank lines and comments that close the section stay behind it. Adding below a last line needs
// that line ended first: A=1 gets the CRLF used in the rest of the file. If it already ends in CR,
// only the LF is added, since a full CRLF would leave a stray CR.
INSTANTIATE_TEST_SUITE_P(
    NewKey, IniEditTest,
    ::testing::Values(
        EditCase{"AfterTheLastKeyBeforeBlankLines",
                 "[Serial]\r\nCom=COM3\r\n\r\n\r\n[Output]\r\nValue=1\r\n", "Serial", "BaudRate",
                 "9600",
                 "[Serial]\r\nCom=COM3\r\nBaudRate=9600\r\n\r\n\r\n[Output]\r\nValue=1\r\n"},
        EditCase{"BeforeCommentsThatEndTheSection",
                 "[Serial]\nCom=COM3\n; about the output\n[Output]\n", "Serial", "BaudRate", "9600",
                 "[Serial]\nCom=COM3\nBaudRate=9600\n; about the output\n[Output]\n"},
        EditCase{"AfterCommentsAmongTheKeys", "[Serial]\n; port\nCom=COM3\n", "Serial", "BaudRate",
                 "9600", "[Serial]\n; port\nCom=COM3\nBaudRate=9600\n"},
        EditCase{"RightAfterAnEmptySectionHeader", "[Serial]\n\n[Output]\nValue=1\n", "Serial",
                 "Com", "COM1", "[Serial]\nCom=COM1\n\n[Output]\nValue=1\n"},
        EditCase{"InTheFirstOfTwoSections", "[S]\nA=1\n\n[s]\nK=2\n", "S", "K", "3",
                 "[S]\nA=1\nK=3\n\n[s]\nK=2\n"},
        EditCase{"LastLineGetsItsLineEnd", "[S]\r\nA=1", "S", "K", "2", "[S]\r\nA=1\r\nK=2\r\n"},
        EditCase{"CrAtTheEndBecomesCrLf", "[S]\r\nA=1\r", "S", "K", "2", "[S]\r\nA=1\r\nK=2\r\n"}),
    CaseName());

// A new section goes to the end, set off by one blank line. That line is left out in an empty file
// and not doubled when the file already ends in one. Line ends follow the file, CRLF in a CRLF
// file, and LF where there is none to follow, as in the file that holds only "; hello".
INSTANTIATE_TEST_SUITE_P(
    NewSection, IniEditTest,
    ::testing::Values(EditCase{"EmptyFile", "", "Output", "Value", "0", "[Output]\nValue=0\n"},
                      EditCase{"AtTheEndAfterABlankLine", "[Output]\nValue=0\n", "Serial", "Com",
                               "COM1", "[Output]\nValue=0\n\n[Serial]\nCom=COM1\n"},
                      EditCase{"WithTheFilesCrLf", "[Output]\r\nValue=0\r\n", "Serial", "Com",
                               "COM1", "[Output]\r\nValue=0\r\n\r\n[Serial]\r\nCom=COM1\r\n"},
                      EditCase{"LastLineWithoutLineEnd", "[Output]\r\nValue=0", "Serial", "Com",
                               "COM1", "[Output]\r\nValue=0\r\n\r\n[Serial]\r\nCom=COM1\r\n"},
                      EditCase{"NoSecondBlankLine", "[Output]\nValue=0\n\n", "Serial", "Com",
                               "COM1", "[Output]\nValue=0\n\n[Serial]\nCom=COM1\n"},
                      EditCase{"OnlyComments", "; hello", "Serial", "Com", "COM1",
                               "; hello\n\n[Serial]\nCom=COM1\n"},
                      EditCase{"KeyOutsideAnySectionIsNoMatch", "Com=COM3\n", "Serial", "Com",
                               "COM1", "Com=COM3\n\n[Serial]\nCom=COM1\n"}),
    CaseName());

const std::string Bom = "\xEF\xBB\xBF";

// These files hold no LF, so CR counts as their line end and must be used for added lines too. A
// single LF written here would change how the file is split: its CRs would then be read as part of
// the lines.
INSTANTIATE_TEST_SUITE_P(
    CrLineEnds, IniEditTest,
    ::testing::Values(EditCase{"ExistingKey", "[Output]\rValue=1\r", "Output", "Value", "2",
                               "[Output]\rValue=2\r"},
                      EditCase{"NewKeyInItsSection", "[Serial]\rCom=COM3\r\r[Output]\rValue=1\r",
                               "Serial", "BaudRate", "9600",
                               "[Serial]\rCom=COM3\rBaudRate=9600\r\r[Output]\rValue=1\r"},
                      EditCase{"NewKeyAfterALastLineWithoutLineEnd", "[S]\rA=1", "S", "K", "2",
                               "[S]\rA=1\rK=2\r"},
                      EditCase{"NewSection", "[Output]\rValue=0\r", "Serial", "Com", "COM1",
                               "[Output]\rValue=0\r\r[Serial]\rCom=COM1\r"},
                      EditCase{"NewSectionAfterALastLineWithoutLineEnd", "[Output]\rValue=0",
                               "Serial", "Com", "COM1",
                               "[Output]\rValue=0\r\r[Serial]\rCom=COM1\r"}),
    CaseName());

// The mark stays in front and hides nothing from the search: the first section is still found
// behind it. A file with the mark alone is treated as empty, so no blank line comes between the
// mark and the new header.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, IniEditTest,
    ::testing::Values(EditCase{"KeptWhenTheFirstSectionChanges", Bom + "[Output]\r\nValue=1\r\n",
                               "Output", "Value", "2", Bom + "[Output]\r\nValue=2\r\n"},
                      EditCase{"NewKeyInTheFirstSection", Bom + "[Serial]\nCom=COM3\n", "Serial",
                               "BaudRate", "9600", Bom + "[Serial]\nCom=COM3\nBaudRate=9600\n"},
                      EditCase{"NewSectionAtTheEnd", Bom + "[Output]\nValue=1\n", "Serial", "Com",
                               "COM1", Bom + "[Output]\nValue=1\n\n[Serial]\nCom=COM1\n"},
                      EditCase{"Alone", Bom, "Output", "Value", "0", Bom + "[Output]\nValue=0\n"}),
    CaseName());

// A stray CR before the line end goes with the old value, as blanks there do; CRs inside
// values are kept and written.
INSTANTIATE_TEST_SUITE_P(
    StrayCrs, IniEditTest,
    ::testing::Values(EditCase{"CrCrLf", "[Output]\r\nValue=1\r\r\n[Serial]\r\nCom=COM3\r\n",
                               "Output", "Value", "2",
                               "[Output]\r\nValue=2\r\n[Serial]\r\nCom=COM3\r\n"},
                      EditCase{"CrInsideAnotherValueKept",
                               "[Serial]\nCom=tty\rUSB0\n[Output]\nValue=1\n", "Output", "Value",
                               "2", "[Serial]\nCom=tty\rUSB0\n[Output]\nValue=2\n"},
                      EditCase{"CrInsideTheValueWritten", "[Serial]\nCom=COM3\n", "Serial", "Com",
                               "tty\rUSB0", "[Serial]\nCom=tty\rUSB0\n"}),
    CaseName());

// A CR inside a value is written wherever it cannot end a line, and comes back as written.
struct CrValueCase {
    const char* name;
    std::string before; // the file, or nothing for a missing one
    std::string value;
    // Whether the write must succeed; if not, it must throw and leave the file as it was.
    bool accepted;
};

class IniCrValueTest : public IniWriteTest, public ::testing::WithParamInterface<CrValueCase> {};

TEST_P(IniCrValueTest, IsWrittenOnlyWhereItCannotEndALine) {
    const CrValueCase& c = GetParam();
    // An empty text leaves the file missing, so that the write itself has to create it. The
    // refused cases all start from a file, which lets the branch for them compare its bytes.
    if (!c.before.empty())
        WriteWholeFile(file, c.before);
    if (c.accepted) {
        ini.WriteString("Serial", "Com", c.value);
        EXPECT_EQ(ini.ReadString("Serial", "Com", "<fallback>"), c.value);
        // The other section must still read as before, which shows that the CR did not upset the
        // lines around it. Without a starting file there is no Output section, hence the fallback.
        EXPECT_EQ(ini.ReadString("Output", "Value", "<fallback>"),
                  c.before.empty() ? "<fallback>" : "1");
    } else {
        EXPECT_THROW(ini.WriteString("Serial", "Com", c.value), std::invalid_argument);
        EXPECT_EQ(ReadWholeFile(file), c.before);
    }
}

void PrintTo(const CrValueCase& c, std::ostream* out) {
    *out << c.name;
}

// The same value, tty CR USB0, is accepted in LF and CRLF files but refused in a file with CR line
// ends, where it would be read back as tty with USB0 on a line of its own. A missing file is
// created with LF, so CRs inside are accepted there. At the start or end of a value a CR is
// refused in LF files as well, because reading trims it and the value would come back shorter.
INSTANTIATE_TEST_SUITE_P(
    CrInValue, IniCrValueTest,
    ::testing::Values(
        CrValueCase{"LfFile", "[Serial]\nCom=COM3\n[Output]\nValue=1\n", "tty\rUSB0", true},
        CrValueCase{"CrLfFile", "[Output]\r\nValue=1\r\n", "tty\rUSB0", true},
        CrValueCase{"MissingFile", "", "tty\r\rUSB0", true},
        CrValueCase{"CrLineEnds", "[Serial]\rCom=COM3\r[Output]\rValue=1\r", "tty\rUSB0", false},
        CrValueCase{"AtTheStart", "[Output]\nValue=1\n", "\rtty", false},
        CrValueCase{"AtTheEnd", "[Output]\nValue=1\n", "tty\r", false}),
    CaseName());

// The texts are std::string because some hold a NUL, where a plain C string would end.
struct BadText {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
};

class IniRefusalTest : public IniWriteTest, public ::testing::WithParamInterface<BadText> {};

// The file already has Output and Value, so a case that got past the check would visibly change
// the bytes.
TEST_P(IniRefusalTest, LineBreakingTextIsRefusedAndNothingWritten) {
    const std::string before = "[Output]\nValue=1\n";
    WriteWholeFile(file, before);
    const BadText& c = GetParam();
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument);
    EXPECT_EQ(ReadWholeFile(file), before);
}

// An LF in a value would start a new line: "1\n[Serial]" would add a section header. The strings
// with a NUL are given their length, as the constructor would otherwise stop at it. The literal
// "1\0" is kept apart from "2" because "\02" would be read as one octal escape, giving two bytes
// in place of three.
INSTANTIATE_TEST_SUITE_P(CrLfNul, IniRefusalTest,
                         ::testing::Values(BadText{"LfInValue", "Output", "Value", "1\n[Serial]"},
                                           BadText{"CrInValue", "Output", "Value", "1\r"},
                                           BadText{"NulInValue", "Output", "Value",
                                                   std::string("1\0"
                                                               "2",
                                                               3)},
                                           BadText{"LfInKey", "Output", "Val\nue", "1"},
                                           BadText{"NulInKey", "Output", std::string("Value\0", 6),
                                                   "1"},
                                           BadText{"CrInSection", "Out\rput", "Value", "1"},
                                           BadText{"LfInSection", "Output\n", "Value", "1"}),
                         CaseName());

// The text is checked before anything is put on disk, so a refused first write leaves no empty
// settings file behind.
TEST_F(IniWriteTest, RefusedWriteCreatesNoFile) {
    EXPECT_THROW(ini.WriteString("Output", "Value", "0\n"), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
