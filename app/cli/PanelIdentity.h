// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace tolvik {

// Who may speak for a panel. Anyone can own a name under the panels' prefix and claim any
// settings file, so a name is trusted only when the bus says its owner is the process whose
// pid the name carries, that process runs a tolvik program, and the settings file it claims
// is the one beside that program.
struct PanelIdentity {
    // The pid in org.tolvik.Panel.instance<pid>; nothing for any other name.
    static std::optional<uint> PidInName(const QString& service);
    // The program the process runs when it is a tolvik: the same file as this program, or one
    // named tolvik. Nothing for any other program, or a process we may not look into.
    static std::optional<std::filesystem::path> TolvikProgramOf(uint pid);
    // TOLVIK.ini beside a program, where that program keeps its settings.
    static std::filesystem::path SettingsFileOf(const std::filesystem::path& program);
};

} // namespace tolvik
