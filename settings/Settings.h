#pragma once

#include "IniFile.h"
#include "OutputStore.h"
#include "RelayBank.h"
#include "SerialLink.h"
#include "SettingsStore.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tolvik {

// TOLVIK.ini in the folder of the running executable.
std::filesystem::path SettingsFilePath();

// Reads a stored integer: leading blanks, one sign, decimal or $/x/X/0x/0X hexadecimal;
// anything else gives fallback.
int StrToIntDef(std::string_view text, int fallback);

// Port name, baud rate and relay states from the store; the link stays closed.
void LoadSettings(SettingsStore& store, SerialLink& link, RelayBank& bank);
// Closes the link, then writes the port name and baud rate.
void SaveSettings(SettingsStore& store, SerialLink& link);

// Writes the output value as Output/Value.
class SettingsOutputStore : public OutputStore {
public:
    explicit SettingsOutputStore(SettingsStore& store) : store_(store) {}
    void StoreOutputValue(std::uint8_t value) override;

private:
    SettingsStore& store_;
};

} // namespace tolvik
