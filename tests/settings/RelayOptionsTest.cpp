// SPDX-License-Identifier: MIT
// The read-only sections that change how relays behave: [Inverted], [StartUp], [Interlock].
#include "settings/InvertedRelays.h"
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
            EXPECT_EQ(line.level, LogLevel::Warning) << line.text;
            EXPECT_EQ(line.text.rfind(file.string() + " [", 0), 0u) << line.text;
            warnings.push_back(line.text.substr(file.string().size() + 1));
        }
        return warnings;
    }
};

TEST_F(RelayOptionsTest, InvertedRelaysAreReadAndBadEntriesLoggedByName) {
    WriteWholeFile(file, "[Output]\nValue=5\n[inverted]\n5 = 1\n2=yes\n3=0\n4=maybe\n9=1\n"
                         "Fan=1\n6\n2=0\n8=TRUE\n");
    EXPECT_EQ(LoadInvertedRelays(ini, file), 0x02 | 0x10 | 0x80);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "[Inverted] 4=maybe: not 1 (inverted) or 0 (not inverted); ignored",
                              "[Inverted] 9=1: the key is not a relay 1 to 8; ignored",
                              "[Inverted] Fan=1: the key is not a relay 1 to 8; ignored",
                              "[Inverted] 6: not a key=value line; ignored",
                              "[Inverted] 2=0: relay 2 is given twice, the first counts; ignored",
                          }));
}

TEST_F(RelayOptionsTest, StartUpStatesAreReadAndBadEntriesLoggedByName) {
    WriteWholeFile(file, "[StartUp]\n3=off\n4=ON\n5=restore\n6=1\n0=off\n");
    StartUpStates expected{};
    expected[3] = StartUp::Off;
    expected[4] = StartUp::On;
    EXPECT_EQ(LoadStartUpStates(ini, file), expected);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "[StartUp] 6=1: not restore, on or off; ignored",
                              "[StartUp] 0=off: the key is not a relay 1 to 8; ignored",
                          }));
}

TEST_F(RelayOptionsTest, WithoutTheSectionsNothingChangesAndNothingIsLogged) {
    EXPECT_EQ(LoadInvertedRelays(ini, file), 0);
    EXPECT_EQ(LoadStartUpStates(ini, file), StartUpStates{});
    WriteWholeFile(file, "[Output]\nValue=5\n[Names]\n5=Fan\n");
    EXPECT_EQ(LoadInvertedRelays(ini, file), 0);
    EXPECT_EQ(LoadStartUpStates(ini, file), StartUpStates{});
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
