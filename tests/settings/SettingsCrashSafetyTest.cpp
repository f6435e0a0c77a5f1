// SPDX-License-Identifier: MIT
#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

// Lines of every kind the program must keep as they are, and enough of them that a kill
// often lands in the middle of writing the file.
std::string SettingsText(const std::string& value) {
    return "; Panel in hall B, do not edit while running\r\n"
           "[Notes]\r\n"
           "Text=" +
           std::string(64 * 1024, 'n') +
           "\r\n"
           "[Serial]\r\n"
           "Com=/dev/serial/by-id/usb-FTDI-if00-port0\r\n"
           "BaudRate=19200\r\n"
           "\r\n"
           "[Output]\r\n"
           "Value=" +
           value +
           "\r\n"
           "[Extra]\r\n"
           "  key = ' kept as it is '  \r\n";
}

TEST(SettingsCrashSafetyTest, KilledRefreshLeavesAWholeFileWithACurrentValue) {
    constexpr int Kills = 200;
    TempFolder folder;
    const fs::path file = folder / "TOLVIK.ini";
    const std::string before = SettingsText("85");
    const std::string after = SettingsText("170");
    WriteWholeFile(file, before);

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
    for (int round = 0; round < Kills; ++round) {
        // The refresher runs as its own process, so that SIGKILL stops it wherever it is.
        ChildProcess refresher({.command = {TOLVIK_SETTINGS_REFRESHER, file.string()},
                                .captureStdout = true,
                                .captureStderr = true});
        ASSERT_EQ(refresher.NextLine(std::chrono::seconds(30)), "ready")
            << "round " << round << ": " << refresher.Stderr(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        const int status = refresher.Kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "round " << round << ": the refresher stopped by itself, status " << status;

        const std::string seen = ReadWholeFile(file);
        ASSERT_TRUE(seen == before || seen == after)
            << "round " << round << ": the file is torn or changed elsewhere, " << seen.size()
            << " bytes";
        const std::string value = IniFile(file).ReadString("Output", "Value", "missing");
        ASSERT_TRUE(value == "85" || value == "170") << "round " << round << ": " << value;
    }

    // A kill may leave a temporary copy behind, but nothing else appears in the folder.
    int leftovers = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "TOLVIK.ini" || name.starts_with(".TOLVIK.ini.")) << name;
        leftovers += name != "TOLVIK.ini";
    }
    std::printf("%d of %d kills left a temporary\n", leftovers, Kills);

    // The next start removes them all, and nothing else: neither a file of a similar name nor
    // one of the very pattern that belongs to another user.
    const std::string settings = ReadWholeFile(file);
    std::vector<std::string> kept = {"TOLVIK.ini", ".TOLVIK.ini.abc12", ".TOLVIK.ini.abc-12",
                                     ".TOLVIK.ini.abc1234"};
    for (const std::string& similar : kept)
        if (similar != "TOLVIK.ini")
            WriteWholeFile(folder / similar, "similar name");
    if (::geteuid() == 0) {
        WriteWholeFile(folder / ".TOLVIK.ini.nobody", "another user's");
        ASSERT_EQ(::chown((folder / ".TOLVIK.ini.nobody").c_str(), 65534, 65534), 0);
        kept.push_back(".TOLVIK.ini.nobody");
    }
    RemoveLeftoverTemporaries(file);

    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(NamesIn(folder.path()), kept);
    EXPECT_TRUE(ReadWholeFile(file) == settings);
}

// Every state the board was in as the commands it received tell, starting from `initial`.
std::set<int> StatesSent(int initial, const std::string& commands) {
    std::set<int> states{initial};
    int state = initial;
    // Only whole commands count: "R", the relay, "=", the level, "s".
    for (std::size_t at = 0; at + 5 <= commands.size(); at += 5) {
        const int bit = 1 << (commands[at + 1] - '1');
        state = commands[at + 3] == '1' ? state | bit : state & ~bit;
        states.insert(state);
    }
    return states;
}

// Switching never waits for the disk; still, a kill in the middle of a burst leaves the file
// whole, holding a state the board was sent: at most the changes since the last completed
// write are lost.
TEST(SettingsCrashSafetyTest, KilledBurstLeavesAWholeFileWithAStateTheBoardWasSent) {
    constexpr int Kills = 60;
    TempFolder folder;
    const fs::path file = folder / "TOLVIK.ini";
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
    for (int round = 0; round < Kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteWholeFile(file, SettingsText("0"));
        PseudoTerminal board;
        ChildProcess switcher({.command = {TOLVIK_BURST_SWITCHER, file.string(), board.SlavePath()},
                               .captureStdout = true,
                               .captureStderr = true});
        ASSERT_EQ(switcher.NextLine(std::chrono::seconds(30)), "ready")
            << switcher.Stderr(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        const int status = switcher.Kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the switcher stopped by itself, status " << status << ": "
            << switcher.Stderr(std::chrono::milliseconds(0));

        const std::string commands = board.Drain();
        ASSERT_GE(commands.size(), 5u);
        const std::string value = IniFile(file).ReadString("Output", "Value", "missing");
        const std::set<int> sent = StatesSent(0, commands);
        ASSERT_TRUE(value != "missing" && sent.contains(std::stoi(value)))
            << value << " after " << commands.size() / 5 << " commands";
        ASSERT_EQ(ReadWholeFile(file), SettingsText(value)) << "the file is torn";
    }
}

} // namespace
