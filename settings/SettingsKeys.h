// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// One key of the settings file and the text that stands for it when it is absent.
struct SettingsKey {
    const char* section;
    const char* name;
    const char* fallback;
};

// Every key the program reads or writes, with its default, in one place.
namespace keys {
inline constexpr SettingsKey Com{"Serial", "Com", "COM1"};
inline constexpr SettingsKey BaudRate{"Serial", "BaudRate", "9600"};
// Read through StrToIntDef, whose own default (0) an empty text gives.
inline constexpr SettingsKey Value{"Output", "Value", ""};
// [Names]: one key per relay number, "" when a relay has no name.
inline constexpr const char* NamesSection = "Names";
} // namespace keys

} // namespace tolvik
