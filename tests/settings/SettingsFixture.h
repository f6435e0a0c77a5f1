// SPDX-License-Identifier: MIT
#pragma once

#include "link/SerialLink.h"
#include "relays/RelayBank.h"
#include "settings/Settings.h"
#include "settings/ini/IniFile.h"
#include "tests/support/FakeSerialLink.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tolvik::testing {

// The settings read from store, applied to the link and the bank as the panel applies them.
inline void LoadInto(const SettingsStore& store, SerialLink& link, RelayBank& bank) {
    const Settings settings = LoadSettings(store);
    link.SetPort(settings.port);
    link.SetBaudRate(settings.baudRate);
    bank.LoadOutputValue(settings.outputValue);
}

// The link's port name and baud rate written, as the panel does at close once the link is
// closed.
inline void SaveFrom(SettingsStore& store, const SerialLink& link) {
    SaveSettings(store, Settings{link.Port(), link.BaudRate(), 0});
}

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
