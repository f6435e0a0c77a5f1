// SPDX-License-Identifier: MIT
#include "link/LinkSupervisor.h"
#include "link/TComPort.h"
#include "settings/Settings.h"
#include "settings/ini/IniFile.h"
#include "settings/store/SettingsOutputStore.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/CaseName.h"
#include "tests/support/FakeSerialLink.h"
#include "tests/support/NoPause.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

// Feeds damaged, oversized and unusually formed settings files through loading and saving. Most
// tests write raw bytes to the fixture's file, load them into the shared link and relay bank,
// check port, rate and output value, then store or save and compare the file's text. The
// parameterised suites follow the same path with tables of texts and expected results. The last
// suite builds its own link, bank and supervisor instead, because it needs a real TComPort to try
// paths that are no serial device.
class BadSettingsInputTest : public SettingsFixture {
protected:
    void ExpectDefaults() {
        EXPECT_EQ(link.port, "COM1");
        EXPECT_EQ(link.baudRate, TBaudRate::br9600);
        EXPECT_EQ(bank.OutputValue(), 0);
    }
};

// The generator comes by reference so that each call carries the sequence on; a copy would give
// equal bytes whenever it started from the same state. The distribution is over int because the
// standard does not allow char as its type, and the cast then brings 0 to 255 back into one byte.
std::string RandomBytes(std::mt19937& random, std::size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(random));
    return bytes;
}

TEST_F(BadSettingsInputTest, RandomBytesGiveTheDefaultsAndAWriteKeepsThemAll) {
    // The fixed seed repeats the same engine sequence on each run, so a failing round can be run
    // again.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> size(1, 16 * 1024);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string bytes = RandomBytes(random, size(random));
        WriteWholeFile(file, bytes);
        // Port and bank start from values that are not the defaults, so finding the defaults
        // afterwards shows that loading set them and did not merely leave them alone.
        link.port = "COM42";
        bank.LoadOutputValue(0xFF);

        LoadInto(ini, link, bank);
        ExpectDefaults();
        EXPECT_EQ(ReadWholeFile(file), bytes) << "loading wrote to the file";

        SettingsOutputStore(ini).StoreOutputValue(0xA5);
        const std::string written = ReadWholeFile(file);
        // The file held no usable Output section, so the store adds text after the random bytes.
        // Only the first bytes.size() characters are compared, which shows that none of the old
        // content was changed or dropped.
        EXPECT_EQ(written.substr(0, bytes.size()), bytes);
        // 0xA5 is 10 * 16 + 5 = 165, and the file holds it in decimal.
        EXPECT_EQ(ini.ReadString("Output", "Value", ""), "165");
    }
}

TEST_F(BadSettingsInputTest, MegabyteLinesAroundTheKeysAreReadPastAndKept) {
    const std::string huge(1024 * 1024, 'q');
    // The megabyte of text stands in three places: a comment, the value of a key that loading does
    // not ask for, and a section name. The Value=7 under that long section must not be taken for
    // Output's, so 6 is the value expected below.
    const std::string text = "; " + huge + "\n[Serial]\nCom=ttyUSB1\nBaudRate=38400\nNote=" + huge +
                             "\n[Output]\nValue=6\n[" + huge + "]\nValue=7\n";
    WriteWholeFile(file, text);

    LoadInto(ini, link, bank);
    EXPECT_EQ(link.port, "ttyUSB1");
    EXPECT_EQ(link.baudRate, TBaudRate::br38400);
    EXPECT_EQ(bank.OutputValue(), 6);

    SettingsOutputStore(ini).StoreOutputValue(9);
    std::string expected = text;
    // find gives the first "Value=6", and its 7 characters are swapped for 7 others. Everything
    // else, the long lines and Value=7 included, has to come back byte for byte.
    expected.replace(expected.find("Value=6"), 7, "Value=9");
    EXPECT_EQ(ReadWholeFile(file), expected);
}

// A value comes back as a C string would: up to its first NUL. Otherwise the port would open
// the device named before the NUL while showing and saving another name, and saving a name
// with a NUL in it fails, which would keep the window from ever closing.
TEST_F(BadSettingsInputTest, NulEndsAValueAndTheNamesReadCanBeSavedAgain) {
    using namespace std::string_literals;
    // The s suffix keeps the whole literal. Without it the text would be converted from a C string
    // and end at the first NUL, right after ttyUSB7.
    WriteWholeFile(file, "[Serial]\nCom=ttyUSB7\0junk\nBaudRate=19200\0\n[Output]\nValue=5\0x\n"s);

    LoadInto(ini, link, bank);
    EXPECT_EQ(link.port, "ttyUSB7");
    EXPECT_EQ(link.baudRate, TBaudRate::br19200);
    EXPECT_EQ(bank.OutputValue(), 5);

    SaveFrom(ini, link);
    // Saving the link rewrites the Com and BaudRate lines without the NUL and what followed it.
    // The Value line still has its "\0x" because this save covers only the link's settings.
    EXPECT_EQ(ReadWholeFile(file),
              "[Serial]\nCom=ttyUSB7\nBaudRate=19200\n[Output]\nValue=5\0x\n"s);
}

// A settings file as old editors and other tools leave it: what LoadSettings reads from it,
// and the file after a first refresh stores the value read and the window closes.
struct FileFormCase {
    const char* name;
    std::string text;
    std::string port;
    TBaudRate baudRate;
    int outputValue;
    // The whole file as it must be after both writes, compared byte for byte, so line ends and
    // blank lines count too.
    std::string after;
};

class FileFormTest : public BadSettingsInputTest,
                     public ::testing::WithParamInterface<FileFormCase> {};

// Whatever was read can be saved again: a port name that could not be written back would
// keep the window from ever closing.
TEST_P(FileFormTest, IsReadAndKeptInItsOwnForm) {
    const FileFormCase& c = GetParam();
    WriteWholeFile(file, c.text);

    LoadInto(ini, link, bank);
    EXPECT_EQ(link.port, c.port);
    EXPECT_EQ(link.baudRate, c.baudRate);
    EXPECT_EQ(bank.OutputValue(), c.outputValue);

    // The output value is stored before the link's settings, and the expected texts depend on that
    // order: a missing section is added by whichever write needs it. The value is the one just
    // read, so a line changes only where its form was not clean.
    EXPECT_NO_THROW(SettingsOutputStore(ini).StoreOutputValue(bank.OutputValue()));
    EXPECT_NO_THROW(SaveFrom(ini, link));
    EXPECT_EQ(ReadWholeFile(file), c.after);
}

// GoogleTest finds this overload through the parameter's namespace and uses it to print a case.
// Without it a failure would show the bytes of the struct instead of the case's name.
void PrintTo(const FileFormCase& c, std::ostream* out) {
    *out << c.name;
}

// The three bytes of the UTF-8 byte order mark, held as a std::string so that + can join them to
// the literals below.
const std::string Bom = "\xEF\xBB\xBF";

// A CR at the end of a value is dropped and the line is rewritten without it, while a CR between
// other characters, as in "tty\rUSB1", belongs to the value. In CrAtTheCut the 2046 letters and
// the CR make 2047 characters, so the cut falls right behind the CR, which then ends the value and
// goes too, leaving 2046. CrBeforeANul passes the length 56 because the text holds a NUL and would
// otherwise end there.
INSTANTIATE_TEST_SUITE_P(
    StrayCrs, FileFormTest,
    ::testing::Values(
        FileFormCase{"CrCrLf",
                     "[Serial]\r\nCom=ttyUSB1\r\r\nBaudRate=19200\r\r\n[Output]\r\nValue=5\r\r\n",
                     "ttyUSB1", TBaudRate::br19200, 5,
                     "[Serial]\r\nCom=ttyUSB1\r\nBaudRate=19200\r\n[Output]\r\nValue=5\r\n"},
        FileFormCase{"CrInsideThePort",
                     "[Serial]\nCom=tty\rUSB1\nBaudRate=19200\n[Output]\nValue=5\n", "tty\rUSB1",
                     TBaudRate::br19200, 5,
                     "[Serial]\nCom=tty\rUSB1\nBaudRate=19200\n[Output]\nValue=5\n"},
        FileFormCase{"CrInsideQuotes", "[Serial]\nCom=\"ttyUSB1\r\"\nBaudRate=19200\n", "ttyUSB1",
                     TBaudRate::br19200, 0,
                     "[Serial]\nCom=ttyUSB1\nBaudRate=19200\n\n[Output]\nValue=0\n"},
        FileFormCase{
            "CrAtTheCut",
            "[Serial]\nCom=" + std::string(2046, 'p') + "\rq\nBaudRate=19200\n[Output]\nValue=5\n",
            std::string(2046, 'p'), TBaudRate::br19200, 5,
            "[Serial]\nCom=" + std::string(2046, 'p') + "\nBaudRate=19200\n[Output]\nValue=5\n"},
        FileFormCase{
            "CrBeforeANul",
            std::string("[Serial]\nCom=ttyUSB1\r\0x\nBaudRate=19200\n[Output]\nValue=5\n", 56),
            "ttyUSB1", TBaudRate::br19200, 5,
            "[Serial]\nCom=ttyUSB1\nBaudRate=19200\n[Output]\nValue=5\n"}),
    CaseName());

// With no LF in the file a lone CR ends a line, and added lines take the same ending. In NewKey
// the missing BaudRate goes after the section's last key, before the blank line. In NewSection $0C
// is read as hexadecimal 12 and stored back as decimal 12; the last line had no end, so it gets
// one before the blank line and the new section.
INSTANTIATE_TEST_SUITE_P(
    CrLineEnds, FileFormTest,
    ::testing::Values(
        FileFormCase{"NewKey", "[Serial]\rCom=ttyUSB1\r\r[Output]\rValue=5\r", "ttyUSB1",
                     TBaudRate::br9600, 5,
                     "[Serial]\rCom=ttyUSB1\rBaudRate=9600\r\r[Output]\rValue=5\r"},
        FileFormCase{"NewSection", "; bench 4\r[Output]\rValue=$0C", "COM1", TBaudRate::br9600, 12,
                     "; bench 4\r[Output]\rValue=12\r\r[Serial]\rCom=COM1\rBaudRate=9600\r"}),
    CaseName());

// The mark stands directly before the first section header. That header must still be recognised,
// or BeforeOutput would give 0 instead of 21, and the mark must still lead the file after keys or
// sections have been added.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, FileFormTest,
    ::testing::Values(
        FileFormCase{
            "BeforeOutput", Bom + "[Output]\r\nValue=21\r\n\r\n[Serial]\r\nCom=ttyUSB1\r\n",
            "ttyUSB1", TBaudRate::br9600, 21,
            Bom + "[Output]\r\nValue=21\r\n\r\n[Serial]\r\nCom=ttyUSB1\r\nBaudRate=9600\r\n"},
        FileFormCase{"BeforeSerial", Bom + "[Serial]\nCom=ttyUSB1\nBaudRate=19200\n", "ttyUSB1",
                     TBaudRate::br19200, 0,
                     Bom + "[Serial]\nCom=ttyUSB1\nBaudRate=19200\n\n[Output]\nValue=0\n"}),
    CaseName());

// Texts made of the pieces INI files are made of, CRs, NULs and quotes among them, around a
// port name: every value read can be written back.
TEST_F(BadSettingsInputTest, EveryPortReadCanBeSavedAgain) {
    using namespace std::string_literals;
    // "\r" is listed twice, so it is drawn 2 times in 18 on average, twice as often as any other
    // piece. The NUL needs its s suffix, since as a plain literal it would become an empty string.
    const std::vector<std::string> pieces = {"[Serial]", "[Output]", "Com=", "Value=", "=",   "\r",
                                             "\r",       "\r\n",     "\n",   " ",      "\t",  "\"",
                                             "'",        ";",        "tty",  "5",      "\0"s, Bom};
    std::mt19937 random(11);
    // Both bounds of this distribution are inclusive, hence size() - 1 for the last index.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 6);
    // Joins 0 to 6 random pieces, so the result may be empty. The captured generator is shared by
    // the three calls in each round and moves on with each of them.
    const auto somePieces = [&] {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        return text;
    };
    for (int round = 0; round < 200; ++round) {
        // Only drawn pieces stand between the header and the key, so Com= may land on the header's
        // line, behind a quote or in a comment. The test therefore expects no particular port,
        // only that saving what was read does not throw.
        const std::string text = somePieces() + "[Serial]" + somePieces() + "Com=" + somePieces();
        WriteWholeFile(file, text);

        LoadInto(ini, link, bank);
        EXPECT_NO_THROW(SaveFrom(ini, link)) << "round " << round;
        EXPECT_NO_THROW(SettingsOutputStore(ini).StoreOutputValue(bank.OutputValue()));
        // One failing round is enough: stopping here keeps the report short and leaves the text in
        // question as the last one tried.
        if (HasFailure())
            break;
    }
}

struct LongValueCase {
    const char* name;
    std::string text;
    std::string port;
    TBaudRate baudRate;
    int outputValue;
};

class LongValueTest : public BadSettingsInputTest,
                      public ::testing::WithParamInterface<LongValueCase> {};

// Only reading is checked here. The limit applies to the value, not to the line: a key and its
// equals sign do not count towards the 2047 characters.
TEST_P(LongValueTest, IsCutTo2047CharactersOrGivesTheDefault) {
    WriteWholeFile(file, GetParam().text);
    LoadInto(ini, link, bank);
    EXPECT_EQ(link.port, GetParam().port);
    EXPECT_EQ(link.baudRate, GetParam().baudRate);
    EXPECT_EQ(bank.OutputValue(), GetParam().outputValue);
}

void PrintTo(const LongValueCase& c, std::ostream* out) {
    *out << c.name;
}

// The last two cases sit on either side of the limit: 2046 zeros and a 5 are 2047 characters and
// read as 5, while one zero more pushes the 5 past the cut and leaves only zeros, which read as 0.
// The megabyte of nines is still no known rate after the cut, so 9600 applies. In the first case
// Com= shares the header's line, so it is not found as a key and the port stays COM1.
INSTANTIATE_TEST_SUITE_P(
    BadSettingsInput, LongValueTest,
    ::testing::Values(LongValueCase{"WholeFileOneLineWithoutEnd",
                                    "[Serial]" + std::string(1024 * 1024, ' ') + "Com=ttyUSB1",
                                    "COM1", TBaudRate::br9600, 0},
                      LongValueCase{"PortOf5000Characters",
                                    "[Serial]\nCom=" + std::string(5000, 'p') + "\n",
                                    std::string(2047, 'p'), TBaudRate::br9600, 0},
                      LongValueCase{"RateOfAMegabyte",
                                    "[Serial]\nBaudRate=" + std::string(1 << 20, '9') + "\n",
                                    "COM1", TBaudRate::br9600, 0},
                      LongValueCase{"ValueOf2047CharactersIsReadWhole",
                                    "[Output]\nValue=" + std::string(2046, '0') + "5\n", "COM1",
                                    TBaudRate::br9600, 5},
                      LongValueCase{"ValueOf2048CharactersLosesItsLastDigit",
                                    "[Output]\nValue=" + std::string(2047, '0') + "5\n", "COM1",
                                    TBaudRate::br9600, 0}),
    CaseName());

// Something other than a serial device for the port's path, and how to make it.
struct PortPathCase {
    const char* name;
    // Receives the full path the port setting will name. It may leave that path missing or put
    // other files beside it.
    std::function<void(const fs::path&)> make;
};

// Names are relative to the folder and sorted, because directory iteration has no fixed order and
// two listings are later compared as they are. Links to folders are not followed.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at a link itself and not at its target, so this also works for a link that leads
// nowhere. When nothing is at the path the call fails and the zeroed struct gives a time of 0.
struct timespec ModifiedAt(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtim;
}

class PortNotADeviceTest : public ::testing::TestWithParam<PortPathCase> {};

// The port is tried on every tick and refused cleanly; the relay states go only to the
// settings file, and nothing reaches the path the port names.
TEST_P(PortNotADeviceTest, IsRefusedEveryTickAndLeftAsItWas) {
    // The settings file gets a folder of its own so that writing it cannot show up in the listing
    // of the port's folder.
    TempFolder settingsFolder;
    TempFolder portFolder;
    const fs::path port = portFolder / "port";
    GetParam().make(port);
    // Listing and time are taken after make and before the first tick, so a later difference comes
    // from the attempts to open the port.
    const std::vector<std::string> listing = Listing(portFolder.path());
    const struct timespec modified = ModifiedAt(port);
    // Holding the reading end lets a write into a FIFO show, and keeps the opening from
    // waiting for a reader.
    const int fifoReader = fs::is_fifo(port) ? ::open(port.c_str(), O_RDONLY | O_NONBLOCK) : -1;

    const fs::path file = settingsFolder / "TOLVIK.ini";
    WriteWholeFile(file, "[Serial]\nCom=" + port.string() + "\n[Output]\nValue=5\n");
    IniFile ini(file);
    TComPort link;
    RecordingLamps lamps;
    SettingsOutputStore store(ini);
    RelayBank bank(link, lamps, store);
    RecordingLinkLamp lamp;
    LinkSupervisor supervisor(link, bank, lamp, NoPause);
    // Both callbacks hold references to the supervisor, a local of this test, so they can only be
    // used while it lives.
    link.OnAfterOpen = [&] { supervisor.AfterOpen(); };
    link.OnAfterClose = [&] { supervisor.AfterClose(); };

    LoadInto(ini, link, bank);
    // If the link did not take the path from the file, the ticks below would try some other port
    // and prove nothing, so the test ends here.
    ASSERT_EQ(link.Port(), port.string());
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_NO_THROW(supervisor.Tick());

    EXPECT_FALSE(link.Connected());
    EXPECT_TRUE(lamp.paints.empty());
    // An assertion and not an expectation, since the next line dereferences the failure.
    ASSERT_TRUE(link.LastOpenFailure());
    EXPECT_NE(link.LastOpenFailure()->message.find("Unable to open com port"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(file), "[Serial]\nCom=" + port.string() + "\n[Output]\nValue=5\n");
    EXPECT_EQ(Listing(portFolder.path()), listing);
    // symlink_status does not follow links, so a link without a target counts as existing and its
    // time is compared. Only Missing skips this block.
    if (fs::exists(fs::symlink_status(port))) {
        const struct timespec now = ModifiedAt(port);
        EXPECT_EQ(now.tv_sec, modified.tv_sec);
        EXPECT_EQ(now.tv_nsec, modified.tv_nsec);
    }
    // This test follows links, but neither link case leads to a file, so only RegularFile gets
    // here.
    if (fs::is_regular_file(port)) {
        EXPECT_EQ(ReadWholeFile(port), "keep me");
    }
    // The descriptor is -1 in all cases but Fifo.
    if (fifoReader >= 0) {
        char byte;
        // The reading end does not block: read gives 0 when no writer is open and -1 when one is
        // open but has sent nothing. Only a byte that was really written gives 1.
        EXPECT_LE(::read(fifoReader, &byte, 1), 0) << "a byte came through the FIFO";
        ::close(fifoReader);
    }
}

void PrintTo(const PortPathCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    BadSettingsInput, PortNotADeviceTest,
    ::testing::Values(
        PortPathCase{"RegularFile", [](const fs::path& p) { WriteWholeFile(p, "keep me"); }},
        PortPathCase{"Folder",
                     [](const fs::path& p) {
                         // The file inside makes the folder non-empty, so the listing would also
                         // show if its content were removed or renamed.
                         fs::create_directory(p);
                         WriteWholeFile(p / "inside", "keep me");
                     }},
        PortPathCase{"Fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        PortPathCase{"Missing", [](const fs::path&) {}},
        PortPathCase{"LinkToNowhere", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
        PortPathCase{"InsideAFile",
                     [](const fs::path& p) {
                         // The link points to a name below a regular file. Looking it up fails
                         // because "plain" is no folder, which is a different error from a missing
                         // file.
                         WriteWholeFile(p.parent_path() / "plain", "keep me");
                         fs::create_symlink("plain/port", p);
                     }}),
    CaseName());

} // namespace
