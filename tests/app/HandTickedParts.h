// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/Panel.h"
#include "settings/ini/IniFile.h"
#include "tests/support/ManualTicks.h"
#include "tests/support/NoPause.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvik::testing {

// The parts of a panel without a window over the real settings file `ini`, ticking by hand:
// `ticks` is pointed at the panel's own ticks and `reports` collects what it reports.
inline PanelParts HandTickedParts(std::unique_ptr<SerialLink> link,
                                  const std::filesystem::path& ini, ManualTicks*& ticks,
                                  std::vector<std::string>& reports,
                                  LinkSupervisor::PauseFn pause = NoPause) {
    PanelParts parts;
    parts.link = std::move(link);
    parts.settings = std::make_unique<IniFile>(ini);
    parts.settingsFile = ini;
    auto ownedTicks = std::make_unique<ManualTicks>();
    ticks = ownedTicks.get();
    parts.ticks = std::move(ownedTicks);
    parts.pause = std::move(pause);
    parts.report = [&reports](const std::string& message) { reports.push_back(message); };
    return parts;
}

} // namespace tolvik::testing
