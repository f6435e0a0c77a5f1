// SPDX-License-Identifier: MIT
// What the real program logs, as its user turns the categories on.
#include "tests/e2e/Polling.h"
#include "tests/e2e/RealPanelFixture.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class LoggingTest : public RealPanelFixture {};

TEST_F(LoggingTest, AMissingPortIsLoggedOnceWithTheDeviceAndTheSystemsError) {
    const fs::path runtime = folder_ / "run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const fs::path absent = folder_ / "absent-board";
    WriteWholeFile(settings_, "[Serial]\nCom=" + absent.string() + "\n");
    const fs::path log = folder_ / "panel.log";
    ChildProcess panel(
        {.command = {program_.string()},
         .environment = {"QT_QPA_PLATFORM=offscreen", "QT_LOGGING_RULES=tolvik.*.debug=true",
                         "XDG_RUNTIME_DIR=" + runtime.string()},
         .output = log});
    const std::string line = "cannot open " + absent.string() + ": No such file or directory";
    ASSERT_TRUE(PollUntil([&] { return ReadWholeFile(log).find(line) != std::string::npos; }))
        << ReadWholeFile(log);

    // Every tick tries again, then stores the relay states, writing the file only where it
    // differs: a Value taken out of the file comes back with the next tick. Three more ticks,
    // each so proven, say nothing new.
    const fs::path replacement = folder_ / "TOLVIK.ini.new";
    for (int tick = 1; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        WriteWholeFile(replacement, "[Serial]\nCom=" + absent.string() + "\n");
        fs::rename(replacement, settings_); // in one step, as the panel's own writes are
        ASSERT_TRUE(PollUntil([&] {
            return ReadWholeFile(settings_).find("Value=") != std::string::npos;
        })) << ReadWholeFile(settings_);
    }
    EXPECT_EQ(Count(ReadWholeFile(log), line), 1u) << ReadWholeFile(log);
    EXPECT_TRUE(panel.Running());
}

} // namespace
} // namespace tolvik::testing
