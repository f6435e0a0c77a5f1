// SPDX-License-Identifier: MIT
#include "tests/e2e/PanelProgram.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace tolvik::testing;

namespace {

// A display number no X server listens on here.
std::string UnservedDisplay() {
    for (int number = 97;; ++number)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            return std::string(":").append(std::to_string(number));
}

// Started where no window can be shown, the panel says so in one line, points to the command
// line, and ends as a failed start: no abort, no settings file.
TEST(HeadlessTest, WithoutAUsableDisplayThePanelSaysSoInOneLineAndExits1) {
    struct Case {
        const char* what;
        std::string display;
        std::string platform;
        const char* names;
    };
    const Case cases[] = {
        {"no display set", "", "", "DISPLAY and WAYLAND_DISPLAY are not set"},
        {"a display nobody serves", UnservedDisplay(), "", "cannot reach the X display"},
        // Past the check: Qt itself fails, and its reason makes the one line.
        {"a platform Qt cannot load", "", "nosuch", "platform plugin \"nosuch\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::filesystem::path program = folder / "tolvik";
        CopyPanelProgram(program);

        const CommandResult result =
            RunCommand({program.string()},
                       {"DISPLAY=" + c.display, "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=" + c.platform,
                        "DBUS_SESSION_BUS_ADDRESS="});

        EXPECT_EQ(result.status, 1) << result.errors;
        EXPECT_NE(result.errors.find(c.names), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find("tolvik status"), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find("tolvik on N"), std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_FALSE(std::filesystem::exists(folder / "TOLVIK.ini"));
    }
}

// An X server with no client but the panel, as a fresh Xvfb or a kiosk's server: it resets
// itself when its last client leaves, so the panel's check of the display must not be that
// client while the panel connects for real. Five fresh servers, five windows.
TEST(HeadlessTest, ThePanelShowsOnAnXServerThatHasNoOtherClient) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Without -noreset: Xvfb's own default.
        ChildProcess server({.command = {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp"},
                             .captureStdout = true});
        const std::optional<std::string> number = server.NextLine();
        ASSERT_TRUE(number) << "Xvfb did not report a display";
        TempFolder folder;
        const std::filesystem::path program = folder / "tolvik";
        CopyPanelProgram(program);
        // Appended piece by piece: GCC 12's Release build warns falsely on "..." + rvalue.
        std::string settings = "[Serial]\nCom=";
        settings += (folder / "absent").string();
        settings += "\n[Output]\nValue=$03\n";
        WriteWholeFile(folder / "TOLVIK.ini", settings);
        ChildProcess panel({.command = {program.string()},
                            .environment = {"DISPLAY=:" + *number, "WAYLAND_DISPLAY=",
                                            "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS="},
                            .captureStderr = true});
        // The first tick rewrites the value in decimal: by then the window is up.
        const auto deadline = std::chrono::steady_clock::now() + ChildProcess::Patience;
        while (panel.Running() &&
               ReadWholeFile(folder / "TOLVIK.ini").find("Value=3\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(panel.Running()) << panel.Stderr();
        EXPECT_NE(ReadWholeFile(folder / "TOLVIK.ini").find("Value=3\n"), std::string::npos);
        panel.Stop();
    }
}

} // namespace
