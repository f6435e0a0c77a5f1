// SPDX-License-Identifier: MIT
#pragma once

#include "tests/e2e/BoardSimulator.h"
#include "tests/e2e/VirtualScreen.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tolvik::testing {

// The real panel program, copied into a folder of the test's own so that its settings file
// goes beside it, on a virtual screen of its own; the board, where there is one, is the real
// simulator behind a stable name in that folder. What a test adds (the panel, simulators,
// buses) is destroyed before the screen and the folder.
class RealPanelFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // A settings file that names the board's link at 9600 baud and stores the relay states
    // `value`, with `more` after it.
    void WriteSettings(int value, const std::string& more = "");
    // The stored relay states, as a reader of the file sees them.
    std::string StoredValue() const;
    // A new simulator on the board's link, once it is ready; its log goes to `log` in the
    // folder.
    std::unique_ptr<BoardSimulator> PlugIn(const std::string& log) const;

    TempFolder folder_;
    VirtualScreen screen_;
    std::filesystem::path program_ = folder_ / "tolvik";
    std::filesystem::path settings_ = folder_ / "TOLVIK.ini";
    std::filesystem::path boardLink_ = folder_ / "board";
};

} // namespace tolvik::testing
