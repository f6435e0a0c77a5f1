// SPDX-License-Identifier: MIT
#include "settings/Settings.h"

#include "settings/SettingsKeys.h"
#include "settings/ini/StrToIntDef.h"

namespace tolvik {

namespace {

// Moves the serial port, baud rate and output value between the settings file and a Settings
// object. Loading fills all three, with the key's fallback text going through the same conversion
// as a stored one; saving writes only the first two.
std::string Read(const SettingsStore& store, const SettingsKey& key) {
    return store.ReadString(key.section, key.name, key.fallback);
}

} // namespace

Settings LoadSettings(const SettingsStore& store) {
    Settings settings;
    settings.port = Read(store, keys::Com);
    settings.baudRate = StrToBaudRate(Read(store, keys::BaudRate));
    // Text that isn't a number gives 0 here.
    settings.outputValue = StrToIntDef(Read(store, keys::Value), 0);
    return settings;
}

void SaveSettings(SettingsStore& store, const Settings& settings) {
    store.WriteString(keys::Com.section, keys::Com.name, settings.port);
    store.WriteString(keys::BaudRate.section, keys::BaudRate.name,
                      BaudRateToStr(settings.baudRate));
}

} // namespace tolvik
