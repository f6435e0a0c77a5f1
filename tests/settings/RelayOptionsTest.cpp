// SPDX-License-Identifier: MIT
// The read-only sections that change how relays behave: [Inverted], [StartUp], [Interlock],
// and [Pulse], the pulse buttons the MQTT face offers.
#include "settings/InterlockGroups.h"
#include "settings/InvertedRelays.h"
#include "settings/PulseButtons.h"
#include "settings/StartUpStates.h"
#include "settings/ini/IniFile.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Writes small INI files into a fresh folder and compares what the section loaders return, and the
// exact text they log, with what is expected. In [Inverted], [Pulse] and [StartUp] a bad entry
// costs one warning and the other entries still count, while in [Interlock] it refuses the whole
// section. The duration parser is also tested by itself, without a file. The fixture's members
// must keep their order, since file is built from folder and ini from file.
class RelayOptionsTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path file = folder / "TOLVIK.ini";
    IniFile ini{file};
    LogRecorder log;

    // The warnings logged, each without the file's path in front.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> warnings;
        for (const LogRecorder::Line& line : log.Lines()) {
            // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
            // do not compile in a function that returns one.
            EXPECT_EQ(line.level, LogLevel::Warning) << line.text;
            EXPECT_EQ(line.text.rfind(file.string() + " [", 0), 0u) << line.text;
            // The extra 1 drops the space after the path, so the text kept starts at the section's
            // bracket.
            warnings.push_back(line.text.substr(file.string().size() + 1));
        }
        return warnings;
    }
};

TEST_F(RelayOptionsTest, InvertedRelaysAreReadAndBadEntriesLoggedByName) {
    WriteWholeFile(file, "[Output]\nValue=5\n[inverted]\n5 = 1\n2=yes\n3=0\n4=maybe\n9=1\n"
                         "Fan=1\n6\n2=0\n8=TRUE\n");
    // Relay n is bit n-1: relay 2 gives 0x02, relay 5 gives 0x10 and relay 8 gives 0x80. The
    // section is found although the file writes it in lower case, and yes and TRUE count as 1.
    EXPECT_EQ(LoadInvertedRelays(ini, file), 0x02 | 0x10 | 0x80);
    // Warnings come in file order and name the section as [Inverted], however the file spells it.
    // The late 2=0 does not undo 2=yes.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "[Inverted] 4=maybe: not 1 (inverted) or 0 (not inverted); ignored",
                              "[Inverted] 9=1: the key is not a relay 1 to 8; ignored",
                              "[Inverted] Fan=1: the key is not a relay 1 to 8; ignored",
                              "[Inverted] 6: not a key=value line; ignored",
                              "[Inverted] 2=0: relay 2 is given twice, the first counts; ignored",
                          }));
}

TEST_F(RelayOptionsTest, PulseButtonsAreReadAndBadEntriesLoggedByName) {
    WriteWholeFile(file, "[Pulse]\n3=500ms\n1=1.5s\n2=1m\n4=1h\n5=500\n6=5ms\n7=1.2345s\n"
                         "8=2h\n9=1s\n");
    using std::chrono::milliseconds;
    PulseButtons expected{};
    // The array is indexed by the relay number itself, not by number minus one.
    expected[3] = milliseconds(500);
    expected[1] = milliseconds(1500);
    expected[2] = milliseconds(60000);
    expected[4] = milliseconds(3600000);
    // The upper bound is part of the range: 4=1h is exactly 3600000 ms and is taken, while 8=2h is
    // refused.
    EXPECT_EQ(LoadPulseButtons(ini, file, {milliseconds(10), milliseconds(3600000)}), expected);
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{
                  "[Pulse] 5=500: \"500\" is not a duration: give a number and a unit, as 500ms, "
                  "2s, 1.5s or 1m; ignored",
                  "[Pulse] 6=5ms: \"5ms\" is outside the allowed range: a pulse lasts 10 to "
                  "3600000 ms; ignored",
                  "[Pulse] 7=1.2345s: \"1.2345s\" is not a duration: give a number and a unit, as "
                  "500ms, 2s, 1.5s or 1m; ignored",
                  "[Pulse] 8=2h: \"2h\" is outside the allowed range: a pulse lasts 10 to 3600000 "
                  "ms; ignored",
                  "[Pulse] 9=1s: the key is not a relay 1 to 8; ignored",
              }));
}

TEST(PulseDurationTest, ReadsTheUnitsAndRefusesWhatIsNoDuration) {
    using std::chrono::milliseconds;
    // Both ends are probed: 10ms and 1h are taken, 9ms and 3600001ms are not. A fraction needs
    // digits on both sides of the point and is refused with ms, while 1.5m gives 90000.
    const PulseRange range{milliseconds(10), milliseconds(3600000)};
    const struct {
        const char* text;
        long long milliseconds; // -1: refused
    } cases[] = {{"10ms", 10},    {"2s", 2000},         {"0.25s", 250},    {"1.5m", 90000},
                 {"1h", 3600000}, {"007ms", -1},        {"1.5ms", -1},     {"1.ms", -1},
                 {".5s", -1},     {"-5ms", -1},         {"5 ms", -1},      {"5MS", -1},
                 {"", -1},        {"1234567890ms", -1}, {"3600001ms", -1}, {"9ms", -1}};
    for (const auto& c : cases) {
        std::string why;
        const std::optional<milliseconds> read = ReadPulseDuration(c.text, range, why);
        if (c.milliseconds < 0) {
            EXPECT_FALSE(read) << c.text;
            // A refusal must also give its reason, which the caller can put in a warning.
            EXPECT_NE(why, "") << c.text;
        } else {
            EXPECT_EQ(read, milliseconds(c.milliseconds)) << c.text;
        }
    }
}

TEST_F(RelayOptionsTest, StartUpStatesAreReadAndBadEntriesLoggedByName) {
    WriteWholeFile(file, "[StartUp]\n3=off\n4=ON\n5=restore\n6=1\n0=off\n");
    // Relay 5 is left at its initial value although the file says restore, so restore has to equal
    // the value-initialized state.
    StartUpStates expected{};
    expected[3] = StartUp::Off;
    expected[4] = StartUp::On;
    EXPECT_EQ(LoadStartUpStates(ini, file), expected);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "[StartUp] 6=1: not restore, on or off; ignored",
                              "[StartUp] 0=off: the key is not a relay 1 to 8; ignored",
                          }));
}

TEST_F(RelayOptionsTest, InterlockGroupsAreReadWithTheirDeadTimes) {
    WriteWholeFile(file, "[Interlock]\nMotor=1,2 500ms\nPumps = 3 5, 7\n");
    const Interlocks interlocks = LoadInterlocks(ini, file);
    EXPECT_EQ(interlocks.refusal, "");
    // Commas and spaces both separate relays. Relays 1 and 2 give 0x01 + 0x02 = 0x03; relays 3, 5
    // and 7 give 0x04 + 0x10 + 0x40 = 0x54. Without a dead time in the entry it is zero.
    EXPECT_EQ(interlocks.groups, (std::vector<InterlockGroup>{
                                     {"Motor", 0x03, std::chrono::milliseconds(500)},
                                     {"Pumps", 0x54, std::chrono::milliseconds(0)},
                                 }));
    // GroupOf takes a relay number from 1, not a bit index: relay 5 is bit 0x10 of 0x54. A relay
    // in no group gives a null pointer.
    EXPECT_EQ(interlocks.GroupOf(5)->name, "Pumps");
    EXPECT_EQ(interlocks.GroupOf(4), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

// One entry that cannot be taken refuses the whole section, loudly, rather than half of it.
TEST_F(RelayOptionsTest, AMalformedInterlockRefusesTheWholeSection) {
    struct Case {
        const char* entry;
        const char* why;
    };
    // Some reasons depend on the valid Motor=1,2 written ahead of each entry: Pumps=2,3 fails only
    // because relay 2 is already taken there.
    const std::vector<Case> cases = {
        {"Pumps=3,x", "'x' is neither a relay 1 to 8 nor a dead time such as 500ms"},
        {"Pumps=3,9", "'9' is neither a relay 1 to 8 nor a dead time such as 500ms"},
        {"Pumps=3", "a group needs two relays or more"},
        {"Pumps=3,3", "relay 3 is named twice"},
        {"Pumps=2,3", "relay 2 is already in another group"},
        {"Pumps=3,4 500ms 20ms", "two dead times"},
        {"Pumps=3,500ms,4", "the dead time must come after the relays"},
        {"Pumps=3,4 90000ms", "the dead time 90000ms is over 60000ms"},
        {"Pumps=3,4 0.5s", "'0.5s' is neither a relay 1 to 8 nor a dead time such as 500ms"},
        {"3 4", "not a name=relays line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The recorder lives as long as the test, so without this the count of one line below
        // would fail from the second case on.
        log.Clear();
        WriteWholeFile(file, std::string("[Interlock]\nMotor=1,2\n") + c.entry + "\n");
        const Interlocks interlocks = LoadInterlocks(ini, file);
        // The valid Motor group must be gone too, not just the bad entry.
        EXPECT_TRUE(interlocks.groups.empty());
        const std::string expected = file.string() + " [Interlock] " + c.entry + ": " + c.why +
                                     ". Nothing is sent to the board until it is put right and "
                                     "the panel started again";
        EXPECT_EQ(interlocks.refusal, expected);
        // The refusal is logged once, in the same words the caller gets in refusal.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, expected);
    }
}

TEST_F(RelayOptionsTest, WithoutTheSectionsNothingChangesAndNothingIsLogged) {
    // No file has been written yet, so this covers a missing file; the second round covers a file
    // that lacks these sections.
    EXPECT_EQ(LoadInvertedRelays(ini, file), 0);
    EXPECT_EQ(LoadStartUpStates(ini, file), StartUpStates{});
    WriteWholeFile(file, "[Output]\nValue=5\n[Names]\n5=Fan\n");
    EXPECT_EQ(LoadInvertedRelays(ini, file), 0);
    EXPECT_EQ(LoadStartUpStates(ini, file), StartUpStates{});
    EXPECT_EQ(LoadInterlocks(ini, file), Interlocks{});
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
