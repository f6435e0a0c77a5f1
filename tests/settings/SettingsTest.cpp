// SPDX-License-Identifier: MIT
#include "settings/Settings.h"

#include "settings/RelayNames.h"
#include "settings/SettingsFilePath.h"
#include "settings/store/SettingsOutputStore.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeSerialLink.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

// Checks what the link and the relay bank hold after settings are loaded, and the exact bytes of
// the file after they are saved. Most tests write the file by hand, pass it through LoadInto and
// compare the result, some going on to SaveFrom or to a RelayBank wired to a SettingsOutputStore.
// The fixture's ini is made before the file is written, so a load has to see the file as it is at
// that moment. The first test stands apart and checks the default path of the file.
TEST(SettingsFilePathTest, IsBesideTheExecutableWhateverTheCurrentFolder) {
    TempFolder elsewhere;
    const fs::path saved = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before any check and
    // before the temporary folder goes away.
    fs::current_path(elsewhere.path());
    const fs::path path = SettingsFilePath();
    fs::current_path(saved);

    EXPECT_EQ(path.filename(), "TOLVIK.ini");
    EXPECT_TRUE(path.is_absolute());
    // Compares the folders themselves, not their spelling, so a symbolic link in either path does
    // no harm.
    EXPECT_TRUE(fs::equivalent(path.parent_path(), TOLVIK_TEST_BINARY_DIR)) << path;
}

class SettingsTest : public SettingsFixture {
protected:
    // Loading must only set values. The counters have run since the fixture was built, so they
    // also cover the LoadOutputValue in its constructor.
    void ExpectNothingSentPaintedStoredOrOpened() {
        EXPECT_TRUE(link.written.empty());
        EXPECT_FALSE(link.connected);
        EXPECT_EQ(link.opens, 0);
        EXPECT_EQ(lamps.paints, 0);
        EXPECT_TRUE(recorded.stored.empty());
    }
};

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    LoadInto(ini, link, bank);
    EXPECT_EQ(link.port, "COM1");
    EXPECT_EQ(link.baudRate, TBaudRate::br9600);
    EXPECT_EQ(bank.OutputValue(), 0);
    ExpectNothingSentPaintedStoredOrOpened();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsTest, FirstRunCreatesOutputThenSaveAddsSerial) {
    LoadInto(ini, link, bank);
    SettingsOutputStore store(ini);

    store.StoreOutputValue(bank.OutputValue());
    EXPECT_EQ(ReadWholeFile(file), "[Output]\nValue=0\n");

    SaveFrom(ini, link);
    EXPECT_EQ(ReadWholeFile(file), "[Output]\nValue=0\n\n[Serial]\nCom=COM1\nBaudRate=9600\n");
}

TEST_F(SettingsTest, LoadReadsPortRateAndRelays) {
    // Lower-case names, blanks around the equals sign and CRLF line ends must all be accepted.
    WriteWholeFile(file, "[serial]\r\ncom = COM3\r\nbaudrate=57600\r\n[Output]\r\nValue=133\r\n");
    LoadInto(ini, link, bank);
    EXPECT_EQ(link.port, "COM3");
    EXPECT_EQ(link.baudRate, TBaudRate::br57600);
    EXPECT_EQ(bank.OutputValue(), 133);
    // Relay n is bit n - 1: 133 = 128 + 4 + 1, which is relays 8, 3 and 1.
    for (int n : {1, 3, 8})
        EXPECT_TRUE(bank.IsOn(n)) << "relay " << n;
    ExpectNothingSentPaintedStoredOrOpened();
}

struct StoredValue {
    const char* text;
    int outputValue;
};

// Takes WithParamInterface, not TestWithParam, because SettingsTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class StoredValueTest : public SettingsTest, public ::testing::WithParamInterface<StoredValue> {};

TEST_P(StoredValueTest, SetsTheRelaysFromTheLow8Bits) {
    WriteWholeFile(file, std::string("[Output]\nValue=") + GetParam().text + "\n");
    LoadInto(ini, link, bank);
    EXPECT_EQ(bank.OutputValue(), GetParam().outputValue) << "value \"" << GetParam().text << "\"";
}

// A number keeps its low 8 bits: 257 is 0x101 and gives 1, and -1 has all bits set and gives 255.
// Text that is not wholly a number gives 0, as 5x does, and so does "5 ", whose quotes keep the
// blank.
INSTANTIATE_TEST_SUITE_P(StoredOutput, StoredValueTest,
                         ::testing::Values(StoredValue{"5", 5}, StoredValue{"$05", 5},
                                           StoredValue{"0x05", 5}, StoredValue{"'5'", 5},
                                           StoredValue{"\"5 \"", 0}, StoredValue{"5x", 0},
                                           StoredValue{"", 0}, StoredValue{"256", 0},
                                           StoredValue{"257", 1}, StoredValue{"-1", 255},
                                           StoredValue{"$FFFFFFFF", 255}, StoredValue{"$1FF", 255},
                                           StoredValue{"2147483648", 0},
                                           StoredValue{"-2147483648", 0}));

TEST_F(SettingsTest, CustomRateIsReadInAnyCaseAndWrittenBackAsCustom) {
    WriteWholeFile(file, "[Serial]\nCom=COM2\nBaudRate=cUsToM\n");
    LoadInto(ini, link, bank);
    EXPECT_EQ(link.baudRate, TBaudRate::brCustom);
    SaveFrom(ini, link);
    // No [Output] section appears although SaveFrom passes an output value of 0: saving writes the
    // port and the rate only.
    EXPECT_EQ(ReadWholeFile(file), "[Serial]\nCom=COM2\nBaudRate=Custom\n");
}

TEST_F(SettingsTest, UnknownRateTextIsRead9600) {
    // The file drops blanks around a value; quotes keep them.
    for (const char* text : {"fast", "", "\" 19200\"", "'19200 '", "31250"}) {
        // Set again in each round, or the 9600 left by the round before would pass for a fresh
        // result.
        link.baudRate = TBaudRate::br256000;
        WriteWholeFile(file, std::string("[Serial]\nBaudRate=") + text + "\n");
        LoadInto(ini, link, bank);
        EXPECT_EQ(link.baudRate, TBaudRate::br9600) << "text \"" << text << "\"";
    }
}

TEST_F(SettingsTest, EveryRefreshStoresTheOutputValue) {
    WriteWholeFile(file, "[Serial]\nCom=COM3\n\n[Output]\nValue=0\n");
    SettingsOutputStore store(ini);
    // Uses the file's store where the fixture's own bank has the recording one, so each refresh
    // reaches the disk.
    RelayBank wired(link, lamps, store);
    link.connected = true;

    wired.On(1);
    wired.On(3);
    wired.On(8);
    EXPECT_EQ(ReadWholeFile(file), "[Serial]\nCom=COM3\n\n[Output]\nValue=133\n");
    for (int n = 1; n <= 8; ++n)
        wired.On(n);
    // A fresh IniFile shows that the value is in the file and not just remembered by ini.
    EXPECT_EQ(IniFile(file).ReadString("Output", "Value", ""), "255");
    wired.Off(1);
    EXPECT_EQ(IniFile(file).ReadString("Output", "Value", ""), "254");
}

TEST_F(SettingsTest, StoredValueSurvivesARestart) {
    SettingsOutputStore store(ini);
    RelayBank before(link, lamps, store);
    link.connected = true;
    before.On(2);
    before.On(5);

    // Stands for the restarted panel: it shares no relay state with the first bank, and its
    // recording store leaves the file alone.
    RelayBank after(link, lamps, recorded);
    LoadInto(ini, link, after);
    EXPECT_EQ(after.OutputValue(), 2 + 16);
}

} // namespace

namespace {

TEST_F(SettingsTest, RelayNamesAreReadAndNeverWritten) {
    const std::string text = "[Output]\r\nValue=5\r\n[names]\r\n3 = Pump \r\n8=\"Lamp, hall\"\r\n"
                             "9=Nothing\r\n0=Nothing\r\n";
    WriteWholeFile(file, text);
    const RelayNames names = LoadRelayNames(ini);
    // The index is the relay number, so slot 0 stays empty, and the keys 0 and 9 name no relay and
    // are dropped.
    EXPECT_EQ(names, (RelayNames{"", "", "", "Pump", "", "", "", "", "Lamp, hall"}));

    LoadInto(ini, link, bank);
    SaveFrom(ini, link);
    const std::string saved = ReadWholeFile(file);
    // Only the start is compared, because the save adds a [Serial] section after it.
    EXPECT_EQ(saved.substr(0, text.size()), text); // the section's bytes are kept as they are
}

TEST_F(SettingsTest, WithoutANamesSectionNoRelayHasAName) {
    // No file exists yet at this point; the second check has a file but no section.
    EXPECT_EQ(LoadRelayNames(ini), RelayNames{});
    WriteWholeFile(file, "[Output]\nValue=5\n");
    EXPECT_EQ(LoadRelayNames(ini), RelayNames{});
}

} // namespace
