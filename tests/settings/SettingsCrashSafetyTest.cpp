#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniFile.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <spawn.h>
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

// The refresher runs as its own process, so that SIGKILL stops it wherever it is.
class Refresher {
public:
    explicit Refresher(const fs::path& file) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        const std::string program = TOLVIK_SETTINGS_REFRESHER;
        const std::string path = file.string();
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                              nullptr};
        // Spawning, unlike fork, does not copy this process's large sanitizer mappings.
        const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        output_ = pipe[0];
        if (failed != 0)
            throw std::runtime_error("cannot start " + program);
    }
    ~Refresher() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }
    Refresher(const Refresher&) = delete;
    Refresher& operator=(const Refresher&) = delete;

    // True once the first write is through; false when the process ended or never said so.
    bool WaitUntilReady() const {
        pollfd wait{output_, POLLIN, 0};
        char line[6] = {};
        return ::poll(&wait, 1, 30000) == 1 && ::read(output_, line, 5) == 5 &&
               std::string(line) == "ready";
    }

    // The status as waitpid reports it.
    int Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool reaped_ = false;
};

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
        Refresher refresher(file);
        ASSERT_TRUE(refresher.WaitUntilReady()) << "round " << round;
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

} // namespace
