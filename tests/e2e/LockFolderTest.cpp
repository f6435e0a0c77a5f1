// SPDX-License-Identifier: MIT
// Where the one-panel lock goes when there is no runtime folder, and the refusal when no folder
// of the user's own can be had: the real program as a service.
#include "tests/e2e/ServeFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

namespace fs = std::filesystem;

constexpr uid_t AnotherUser = 65534;

// What another user (or a mistake) left where the lock folder is looked for.
enum class Planted { OtherUsersFolder, LinkToElsewhere, PlainFile, FolderOpenToAll };

void Plant(Planted what, const fs::path& where, const fs::path& elsewhere) {
    switch (what) {
    case Planted::OtherUsersFolder:
        ASSERT_EQ(::mkdir(where.c_str(), 0700), 0);
        ASSERT_EQ(::chown(where.c_str(), AnotherUser, AnotherUser), 0);
        return;
    case Planted::LinkToElsewhere:
        fs::create_directory(elsewhere);
        fs::create_symlink(elsewhere, where);
        return;
    case Planted::PlainFile:
        WriteWholeFile(where, "");
        return;
    case Planted::FolderOpenToAll:
        ASSERT_EQ(::mkdir(where.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(where.c_str(), 0777), 0);
        return;
    }
}

// Whether the process has a file open in the folder.
bool HasOpenIn(pid_t pid, const fs::path& folder) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.parent_path() == folder)
            return true;
    }
    return false;
}

class LockFolderTest : public ServeFixture {
protected:
    void SetUp() override {
        // systemd's runtime folder of ours would be taken before the state folder.
        if (fs::exists("/run/user/" + std::to_string(::geteuid())))
            GTEST_SKIP() << "this user has a runtime folder in /run/user";
        ServeFixture::SetUp();
    }
    std::vector<std::string> Places() const {
        std::vector<std::string> environment = Environment();
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        environment.push_back("XDG_STATE_HOME=" + state.string());
        return environment;
    }
    CommandResult RunHere(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{program.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunCommand(command, Places());
    }

    fs::path runtime = folder / "runtime";
    fs::path state = folder / "state";
};

// A runtime folder that is not the user's own: the lock goes to the user's state folder, and
// still only one panel runs, which the command line reaches.
TEST_F(LockFolderTest, ARuntimeFolderNotOursSendsTheLockToTheStateFolder) {
    for (const Planted planted : {Planted::OtherUsersFolder, Planted::LinkToElsewhere,
                                  Planted::PlainFile, Planted::FolderOpenToAll}) {
        SCOPED_TRACE(static_cast<int>(planted));
        fs::remove_all(runtime);
        Plant(planted, runtime, folder / "elsewhere");
        const std::size_t before = board->Received().size();
        ChildProcess service({.command = {program.string(), "serve"}, .environment = Places()});
        ASSERT_TRUE(PollUntil([&] { return ReceivedSince(before, ReplayOf(16)); })) << board->Log();
        EXPECT_TRUE(HasOpenIn(service.Pid(), state / "tolvik"));

        const CommandResult second = RunHere({"serve"});
        EXPECT_EQ(second.status, 0) << second.errors;
        EXPECT_NE(second.errors.find("already runs for " + settings.string()), std::string::npos)
            << second.errors;
        const PanelCall on = UntilAnswered(
            [&] {
                return RunHere({"on", "2"});
            },
            [&] { return ReceivedFirstSince(before + 8, {"R2=1s"}); });
        EXPECT_TRUE(on.Done()) << Shown(on);
        EXPECT_TRUE(PollUntil([&] { return ReceivedSince(before + 8, {"R2=1s"}); }))
            << board->Log();
        // Back to the start for the next case.
        const PanelCall off = UntilAnswered(
            [&] {
                return RunHere({"off", "2"});
            },
            [&] {
                return ReceivedFirstSince(before + 8, {"R2=1s", "R2=0s"});
            });
        EXPECT_TRUE(off.Done()) << Shown(off);
        EXPECT_TRUE(PollUntil([&] { return ReceivedSince(before + 8, {"R2=1s", "R2=0s"}); }));
        service.Stop();
    }
}

// No folder of the user's own at all: no panel runs, and the line says which folder is wrong
// and what to do.
TEST_F(LockFolderTest, WithoutAPrivateFolderThePanelDoesNotStartAndSaysWhy) {
    struct Case {
        Planted planted;
        std::string fault;
    };
    Plant(Planted::OtherUsersFolder, runtime, {});
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    for (const Case& c : {Case{Planted::OtherUsersFolder, "belongs to user 65534"},
                          Case{Planted::LinkToElsewhere, "is a symbolic link"},
                          Case{Planted::PlainFile, "is not a folder"},
                          Case{Planted::FolderOpenToAll, "may be written by other users"}}) {
        SCOPED_TRACE(c.fault);
        fs::remove_all(state / "tolvik");
        Plant(c.planted, state / "tolvik", folder / "elsewhere");
        const std::string value = StoredValue();
        const CommandResult service = RunHere({"serve"});
        EXPECT_EQ(service.status, 1);
        EXPECT_EQ(service.errors,
                  "tolvik serve: does not start for " + settings.string() +
                      " without its one-panel lock: " + (state / "tolvik").string() +
                      ", the folder for it, " + c.fault +
                      "; remove or repair it, or set XDG_RUNTIME_DIR to a folder "
                      "of your own with mode 0700.\n");
        EXPECT_TRUE(board->Received().empty()) << board->Log();
        EXPECT_EQ(StoredValue(), value);
    }
}

} // namespace
