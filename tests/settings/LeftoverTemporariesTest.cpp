// SPDX-License-Identifier: MIT
#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

// Checks that RemoveLeftoverTemporaries deletes the temporaries that interrupted writes leave
// beside the settings file, and nothing else. The table-driven test puts two real leftovers and
// one thing to be kept into a folder, runs the removal and compares the names that remain. The
// other tests cover a settings path that is a link, a removal running while another thread writes,
// and a missing settings file. A write in progress is told from a leftover by the lock held on its
// temporary, so the tests depend on flock and on POSIX file types and owners.
constexpr uid_t Nobody = 65534;

// lstat describes a symbolic link itself, not its target, so a replaced link would be noticed.
// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one; the zeroed struct gives a defined result if the call fails.
struct stat LStatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Something beside the settings file that is not the program's own leftover; makes it and
// gives its name, or nullopt when this user cannot make it.
struct KeptCase {
    const char* name;
    std::function<std::optional<std::string>(const fs::path& folder)> make;
};

// Returns the name as an optional so that the one-line lambdas in the table get the return type
// that make asks for.
std::optional<std::string> RegularFile(const fs::path& folder, const std::string& name) {
    WriteWholeFile(folder / name, "not ours");
    return name;
}

class LeftoverTemporariesTest : public ::testing::TestWithParam<KeptCase> {
protected:
    TempFolder folder;
    fs::path file = folder / "TOLVIK.ini";
    // Descriptor that holds the lock in the WriteInProgress case, or -1 when there is none.
    int heldLock_ = -1;

    // The body runs before the members are destroyed, so the descriptor is closed, and its lock
    // dropped, while the folder object still exists. This also holds when an assertion leaves the
    // test early.
    ~LeftoverTemporariesTest() override {
        if (heldLock_ >= 0)
            ::close(heldLock_);
    }
};

TEST_P(LeftoverTemporariesTest, RemovesOnlyTheProgramsOwnLeftovers) {
    const std::string settings = "[Output]\nValue=5\n";
    WriteWholeFile(file, settings);
    // Two genuine leftovers, one cut off in the middle of its text and one still empty. Neither is
    // in the expected list.
    WriteWholeFile(folder / ".TOLVIK.ini.a1B2z9", "[Output]\nValue=");
    WriteWholeFile(folder / ".TOLVIK.ini.ZZZZZZ", "");
    const std::optional<std::string> kept = GetParam().make(folder.path());
    if (!kept)
        GTEST_SKIP() << "only root can give a file to another user";
    // The case is recognised by its file name, so the name here and in the table must stay the
    // same.
    if (*kept == ".TOLVIK.ini.lck123") {
        // As a write in progress holds its temporary.
        heldLock_ = ::open((folder / *kept).c_str(), O_RDONLY | O_CLOEXEC);
        // flock belongs to the open file, not to the process, so a lock taken through another
        // descriptor conflicts with this one even within this test. If the open failed, flock
        // fails on -1 and the test stops here.
        ASSERT_EQ(::flock(heldLock_, LOCK_EX), 0);
    }
    const struct stat before = LStatOf(folder / *kept);

    RemoveLeftoverTemporaries(file);

    std::vector<std::string> expected = {"TOLVIK.ini", *kept};
    // The link case also makes the file that its link points to.
    if (*kept == ".TOLVIK.ini.lnk123")
        expected.push_back("linked");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(folder.path()), expected);
    // The same inode and mode show that the entry was not deleted and made anew, nor changed in
    // type or permissions.
    const struct stat after = LStatOf(folder / *kept);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadWholeFile(file), settings);
}

void PrintTo(const KeptCase& c, std::ostream* out) {
    *out << c.name;
}

// A leftover's name is a dot, the settings file's name, another dot and six letters or digits. The
// first seven cases each miss that in one way, for example abc12 with five characters. The others
// have a fitting name and must be spared for what they are: a folder, a link, a FIFO, a locked
// file or a file of another user.
INSTANTIATE_TEST_SUITE_P(
    Kept, LeftoverTemporariesTest,
    ::testing::Values(
        KeptCase{"FiveCharacters",
                 [](const fs::path& f) { return RegularFile(f, ".TOLVIK.ini.abc12"); }},
        KeptCase{"SevenCharacters",
                 [](const fs::path& f) { return RegularFile(f, ".TOLVIK.ini.abc1234"); }},
        KeptCase{"NoLeadingDot",
                 [](const fs::path& f) { return RegularFile(f, "TOLVIK.ini.abc123"); }},
        KeptCase{"OtherCase",
                 [](const fs::path& f) { return RegularFile(f, ".tolvik.ini.abc123"); }},
        KeptCase{"PunctuationInTheSuffix",
                 [](const fs::path& f) { return RegularFile(f, ".TOLVIK.ini.abc-12"); }},
        KeptCase{"AnotherFilesName",
                 [](const fs::path& f) { return RegularFile(f, ".TOLVIK.bak.abc123"); }},
        KeptCase{"SomethingAfter",
                 [](const fs::path& f) { return RegularFile(f, ".TOLVIK.ini.abc123.bak"); }},
        KeptCase{"Folder",
                 [](const fs::path& f) -> std::optional<std::string> {
                     fs::create_directory(f / ".TOLVIK.ini.dir123");
                     WriteWholeFile(f / ".TOLVIK.ini.dir123" / "inside", "not ours");
                     return ".TOLVIK.ini.dir123";
                 }},
        KeptCase{"Link",
                 [](const fs::path& f) -> std::optional<std::string> {
                     WriteWholeFile(f / "linked", "not ours");
                     // The target is relative to the folder of the link, so it means the file made
                     // just above.
                     fs::create_symlink("linked", f / ".TOLVIK.ini.lnk123");
                     return ".TOLVIK.ini.lnk123";
                 }},
        KeptCase{"Fifo",
                 [](const fs::path& f) -> std::optional<std::string> {
                     // Opening a FIFO for reading normally waits for a writer, so a removal that
                     // simply opened it could hang here.
                     EXPECT_EQ(::mkfifo((f / ".TOLVIK.ini.fif123").c_str(), 0600), 0);
                     return ".TOLVIK.ini.fif123";
                 }},
        KeptCase{"WriteInProgress",
                 [](const fs::path& f) { return RegularFile(f, ".TOLVIK.ini.lck123"); }},
        KeptCase{"AnotherUsersFile",
                 [](const fs::path& f) -> std::
                                           optional<std::string> {
                                               RegularFile(f, ".TOLVIK.ini.usr123");
                                               // Only root can give a file away, so for other users
                                               // chown is not even tried and the empty result makes
                                               // the test skip.
                                               if (::geteuid() != 0 ||
                                                   ::chown((f / ".TOLVIK.ini.usr123").c_str(),
                                                           Nobody, Nobody) != 0)
                                                   return std::nullopt;
                                               return ".TOLVIK.ini.usr123";
                                           }}),
    CaseName());

// Writes go to the file the links end at, so its leftovers are there, named after it.
TEST(LeftoverTemporariesLinkTest, AreLookedForBesideTheLinksTarget) {
    TempFolder folder;
    fs::create_directory(folder / "panel");
    fs::create_directory(folder / "store");
    WriteWholeFile(folder / "store" / "board.ini", "[Output]\nValue=5\n");
    // Resolved from the link's own folder, panel, so it leads to store/board.ini.
    fs::create_symlink("../store/board.ini", folder / "panel" / "TOLVIK.ini");
    WriteWholeFile(folder / "store" / ".board.ini.Q7x2Lm", "");
    // Two decoys: this one has the link's name in the link's folder, the next one the link's name
    // in the target's folder. Only the target's name in the target's folder counts.
    WriteWholeFile(folder / "panel" / ".TOLVIK.ini.Q7x2Lm", "not beside the target");
    WriteWholeFile(folder / "store" / ".TOLVIK.ini.Q7x2Lm", "not the target's name");

    RemoveLeftoverTemporaries(folder / "panel" / "TOLVIK.ini");

    EXPECT_EQ(NamesIn(folder / "store"),
              (std::vector<std::string>{".TOLVIK.ini.Q7x2Lm", "board.ini"}));
    EXPECT_EQ(NamesIn(folder / "panel"),
              (std::vector<std::string>{".TOLVIK.ini.Q7x2Lm", "TOLVIK.ini"}));
}

// A write in progress keeps its temporary, so a removal running meanwhile (a panel started
// on another link to the same file) never makes it fail.
TEST(LeftoverTemporariesLinkTest, WritesInProgressAreLeftAlone) {
    TempFolder folder;
    const fs::path file = folder / "TOLVIK.ini";
    // The long text makes every rewrite handle 256 KiB, which gives the remover more time to meet
    // a temporary in use.
    WriteWholeFile(file, "[Notes]\nText=" + std::string(256 * 1024, 'n') + "\n[Output]\nValue=0\n");
    IniFile ini(file);
    std::atomic<bool> done{false};
    std::thread remover([&] {
        while (!done)
            RemoveLeftoverTemporaries(file);
    });
    // Failures are counted rather than asserted in the loop, so that the thread is always joined
    // afterwards; destroying a std::thread that is still joinable ends the program.
    int failed = 0;
    for (int i = 0; i < 100; ++i) {
        try {
            ini.WriteString("Output", "Value", std::to_string(i % 2));
        } catch (const EIniFileException&) {
            ++failed;
        }
    }
    // Must come before join, as the remover loops until it sees this.
    done = true;
    remover.join();
    EXPECT_EQ(failed, 0) << "of 100 writes";
    // The last pass has i = 99, and 99 % 2 is 1.
    EXPECT_EQ(ini.ReadString("Output", "Value", ""), "1");
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"TOLVIK.ini"});
}

// A kill during the very first write leaves a temporary and no settings file.
TEST(LeftoverTemporariesLinkTest, AreRemovedWhenTheFileItselfIsMissing) {
    TempFolder folder;
    WriteWholeFile(folder / ".TOLVIK.ini.f1rst0", "[Output]\nVal");
    WriteWholeFile(folder / "other.ini", "kept");
    RemoveLeftoverTemporaries(folder / "TOLVIK.ini");
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"other.ini"});
    // A folder that does not exist has nothing to remove and is no error.
    EXPECT_NO_THROW(RemoveLeftoverTemporaries(folder / "missing" / "TOLVIK.ini"));
}

} // namespace
