// SPDX-License-Identifier: MIT
#include "settings/ini/EIniFileException.h"
#include "settings/ini/IniFile.h"
#include "settings/store/SettingsOutputStore.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// A store that fails every second while the port is absent fills no log: one line per change.
TEST(StoreLogTest, AFailedStoreIsLoggedOnceUntilAStoreSucceeds) {
    LogRecorder log;
    TempFolder folder;
    // Nothing creates this folder yet, so a write to the file in it fails until the test makes it.
    const std::filesystem::path sub = folder / "settings";
    IniFile file(sub / "TOLVIK.ini");
    SettingsOutputStore store(file);
    const std::string failed =
        "storing the relay states failed: Unable to write to " + (sub / "TOLVIK.ini").string();

    for (int tick = 0; tick < 3; ++tick)
        EXPECT_THROW(store.StoreOutputValue(5), EIniFileException);
    // Three failed stores in a row share one log line.
    EXPECT_EQ(log.Containing(failed).size(), 1u);

    std::filesystem::create_directory(sub);
    store.StoreOutputValue(5);
    // A second success in a row must add no further "stored again" line.
    store.StoreOutputValue(6);
    EXPECT_EQ(log.Containing("stored again").size(), 1u);

    std::filesystem::remove_all(sub);
    EXPECT_THROW(store.StoreOutputValue(7), EIniFileException);
    // The count is over the whole log: one line from the first run of failures and one for this
    // failure, which is logged anew because stores succeeded in between.
    EXPECT_EQ(log.Containing(failed).size(), 2u);
    for (const LogRecorder::Line& line : log.Lines())
        EXPECT_EQ(line.layer, LogLayer::Settings);
}

} // namespace
