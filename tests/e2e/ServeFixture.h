// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini/IniFile.h"
#include "tests/e2e/BoardSimulator.h"
#include "tests/e2e/PanelCall.h"
#include "tests/e2e/PanelProgram.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/ReplayOf.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tolvik::testing {

// The panel as a service, where there is no display: the real program with `serve`, the real
// simulator as the board, its bus a private one of the test's own.
class ServeFixture : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path program = folder / "tolvik";
    std::filesystem::path settings = folder / "TOLVIK.ini";
    std::filesystem::path boardLink = folder / "board";
    PrivateBus bus{folder.path()};
    std::unique_ptr<BoardSimulator> board;

    void SetUp() override {
        CopyPanelProgram(program);
        WriteWholeFile(settings, "[Serial]\nCom=" + boardLink.string() +
                                     "\nBaudRate=9600\n\n[Output]\nValue=16\n");
        board = std::make_unique<BoardSimulator>(boardLink, folder / "board.log");
        ASSERT_TRUE(PollUntil([&] { return board->Ready(); })) << board->Log();
    }

    std::vector<std::string> Environment() const {
        return {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", bus.EnvironmentEntry()};
    }
    std::unique_ptr<ChildProcess> Serve() const {
        return std::make_unique<ChildProcess>(ChildProcess::Options{
            .command = {program.string(), "serve"}, .environment = Environment()});
    }
    CommandResult Run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{program.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunCommand(command, Environment());
    }
    // The same, asked again while the panel answers late (PanelCall.h).
    PanelCall Call(const std::vector<std::string>& arguments,
                   const std::function<bool()>& carriedOut = {}) const {
        return UntilAnswered([&] { return Run(arguments); }, carriedOut);
    }
    // Whether the board has received, since `before` entries, exactly `expected`.
    bool ReceivedSince(std::size_t before, const std::vector<std::string>& expected) const {
        const std::vector<std::string> all = board->Received();
        return all.size() >= before &&
               std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()) ==
                   expected;
    }
    // Whether what the board has received since `before` entries begins with `expected`.
    bool ReceivedFirstSince(std::size_t before, const std::vector<std::string>& expected) const {
        const std::vector<std::string> all = board->Received();
        return all.size() >= before + expected.size() &&
               std::equal(expected.begin(), expected.end(),
                          all.begin() + static_cast<long>(before));
    }
    std::string StoredValue() const { return IniFile(settings).ReadString("Output", "Value", ""); }
};

} // namespace tolvik::testing
