// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvik {

// This panel's key: 12 lowercase hexadecimal digits of a stable digest (64-bit FNV-1a, the
// same on every build, unlike std::hash) of the machine's id and the settings file's absolute
// path, made lexically normal. One settings file on one machine always has the same key, so it
// stays across restarts and a renamed host, and two panels of one machine never share one.
std::string PanelKey(const std::string& machineId,
                     const std::filesystem::path& absoluteSettingsFile);

// Where the machine's id is kept, the first that can be read counts.
inline const std::vector<std::filesystem::path> MachineIdFiles = {"/etc/machine-id",
                                                                  "/var/lib/dbus/machine-id"};

// The machine's id from the first of `files` that holds one, blanks around it dropped; empty
// when none does (then the key rests on the path alone).
std::string ReadMachineId(const std::vector<std::filesystem::path>& files = MachineIdFiles);

} // namespace tolvik
