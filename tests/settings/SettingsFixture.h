// SPDX-License-Identifier: MIT
#pragma once

#include "relays/RelayBank.h"
#include "settings/ini/IniFile.h"
#include "tests/support/FakeSerialLink.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tolvik::testing {

// A settings file in a fresh folder, with an in-memory link and a relay bank to load into.
class SettingsFixture : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path file = folder / "TOLVIK.ini";
    IniFile ini{file};
    FakeSerialLink link;
    RecordingLamps lamps;
    RecordingStore recorded;
    RelayBank bank{link, lamps, recorded};

    SettingsFixture() {
        // Values that differ from every default, so that a value that does not arrive shows.
        link.port = "COM42";
        link.baudRate = TBaudRate::br256000;
        bank.LoadOutputValue(0xFF);
    }
};

} // namespace tolvik::testing
