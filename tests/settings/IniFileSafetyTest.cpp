// SPDX-License-Identifier: MIT
#include "settings/ini/IniFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

// Checks that writing a setting never leaves the settings file damaged, replaced without need or
// changed in its permissions. The tests write a known file, change Value through IniFile and
// compare content, inode, times and mode. A new inode means the file was replaced, the same inode
// that it was written in place or left alone. Failures are checked by their message, which must
// give the full path. The permission cases run in a child process without root rights.
struct stat StatOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st;
}

// The mask removes the file type from st_mode, so the result can be compared with what chmod was
// given.
mode_t ModeOf(const fs::path& file) {
    return StatOf(file).st_mode & 07777;
}

// The message of the failure a write of Value raises.
std::string ExpectWriteFailure(IniFile& ini) {
    // The value 9 is in none of the prepared files. Writing a value that is already there leaves
    // the file alone and so might not fail at all.
    return FailureOf<EIniFileException>([&] { ini.WriteString("Output", "Value", "9"); });
}

const char* const NotRootReason =
    "running as root without the right to give it up, and root ignores permission bits";

class IniFileSafetyTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and each one uses the one before it:
    // the path needs the folder, and the IniFile needs the path.
    TempFolder folder;
    fs::path file = folder / "TOLVIK.ini";
    IniFile ini{file};
};

TEST_F(IniFileSafetyTest, ChangedValueReplacesTheFileAndLeavesNoTemporary) {
    WriteWholeFile(file, "[Output]\nValue=1\n");
    // Old and new file exist side by side until the swap, so their inodes must differ. An equal
    // number would mean that the text was written over in place.
    const ino_t before = StatOf(file).st_ino;
    ini.WriteString("Output", "Value", "2");
    EXPECT_NE(StatOf(file).st_ino, before);
    EXPECT_EQ(ReadWholeFile(file), "[Output]\nValue=2\n");
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"TOLVIK.ini"});
}

TEST_F(IniFileSafetyTest, UnchangedValueDoesNotTouchTheFile) {
    WriteWholeFile(file, "[Output]\nValue=5\n");
    // A time long past makes any write visible: it would set the present time, even within the
    // same clock tick as the test's own write.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    // Taken after utimensat, because setting the times changes ctime itself.
    const struct stat before = StatOf(file);

    ini.WriteString("Output", "Value", "5");
    // Section and key are matched without regard to case, so this is the same setting with the
    // same value and again no change.
    ini.WriteString("output", "VALUE", "5");

    const struct stat after = StatOf(file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // ctime also moves when the mode or the links of a file change, so this covers more than
    // writes to its content.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

TEST_F(IniFileSafetyTest, RewriteKeepsThePermissionBits) {
    for (const mode_t mode : {0600, 0640, 0604, 0755}) {
        // Each round goes back to Value=1, since otherwise the second write of 2 would change
        // nothing and the rewrite would not take place.
        WriteWholeFile(file, "[Output]\nValue=1\n");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ini.WriteString("Output", "Value", "2");
        EXPECT_EQ(ModeOf(file), mode) << std::oct << mode;
    }
}

TEST_F(IniFileSafetyTest, NewFileIs0644WhateverTheUmask) {
    // With this mask a file created with 0644 would end up as 0600. The mask belongs to the whole
    // process, so it is put back right after the write, before any check.
    const mode_t saved = ::umask(077);
    ini.WriteString("Output", "Value", "0");
    ::umask(saved);
    EXPECT_EQ(ModeOf(file), 0644);
}

// A link beside its target, there from the start (which other links are followed:
// SettingsLinkTest).
TEST_F(IniFileSafetyTest, SymbolicLinkStaysALinkAndItsTargetChanges) {
    WriteWholeFile(folder / "panel.ini", "[Output]\nValue=1\n");
    ASSERT_EQ(::chmod((folder / "panel.ini").c_str(), 0600), 0);
    fs::create_symlink("panel.ini", file);
    // A new IniFile is made after the link, since the fixture's own was built while nothing was at
    // the path.
    IniFile linked(file);

    linked.WriteString("Output", "Value", "2");

    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), "panel.ini");
    EXPECT_EQ(ReadWholeFile(folder / "panel.ini"), "[Output]\nValue=2\n");
    EXPECT_EQ(ModeOf(folder / "panel.ini"), 0600);
    EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"TOLVIK.ini", "panel.ini"}));
}

TEST_F(IniFileSafetyTest, LinkToALinkToAMissingFileCreatesTheFinalTarget) {
    // The first link is absolute and the second relative, so both ways of resolving a target are
    // used on the way to final.ini, which does not exist yet.
    fs::create_symlink(folder / "middle.ini", file);
    fs::create_symlink("final.ini", folder / "middle.ini");

    IniFile(file).WriteString("Output", "Value", "0");

    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(folder / "middle.ini"));
    EXPECT_EQ(ReadWholeFile(folder / "final.ini"), "[Output]\nValue=0\n");
}

// A reader never finds the file torn or empty, however the writes and reads interleave.
TEST_F(IniFileSafetyTest, ConcurrentReaderSeesOnlyWholeFiles) {
    // The 256 KiB of padding make a write take longer, which gives the reader a better chance of
    // meeting a half-finished file if there ever were one.
    const std::string padding = "[Notes]\nText=" + std::string(256 * 1024, 'n') + "\n";
    const std::string first = padding + "\n[Output]\nValue=1\n";
    const std::string second = padding + "\n[Output]\nValue=200\n";
    WriteWholeFile(file, first);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = ReadWholeFile(file);
            // A file cut short or mixed from both texts equals neither of them, so whole
            // comparisons are enough to count it.
            if (seen != first && seen != second)
                ++torn;
            ++reads;
        }
    });
    // The file starts with 1 and the loop with 200, so each of the 40 writes is a real change. The
    // last one, i = 39, writes 1 and brings back the first text, as checked at the end.
    for (int i = 0; i < 40; ++i)
        ini.WriteString("Output", "Value", i % 2 == 0 ? "200" : "1");
    // The reader loops until this is set, so joining before it would wait forever.
    done = true;
    reader.join();

    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(ReadWholeFile(file), first);
}

struct UnwritableCase {
    const char* name;
    fs::path relative; // the settings file inside the test folder
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // test's folder as an argument.
    void (*prepare)(const fs::path& folder);
};

class IniUnwritableTest : public IniFileSafetyTest,
                          public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(IniUnwritableTest, FailsWithTheFullPath) {
    // The obstacle is in place before the IniFile is built, so it also holds for whatever the
    // constructor looks up.
    GetParam().prepare(folder.path());
    const fs::path target = folder / GetParam().relative;
    IniFile unwritable(target);
    // The message names the path as it was given, even in the LinkLoop case, where no final target
    // exists.
    EXPECT_EQ(ExpectWriteFailure(unwritable), "Unable to write to " + target.string());
}

// These fail for root as well.
INSTANTIATE_TEST_SUITE_P(
    EvenForRoot, IniUnwritableTest,
    ::testing::Values(
        UnwritableCase{"FolderDoesNotExist", "missing/TOLVIK.ini", [](const fs::path&) {}},
        UnwritableCase{"PathIsAFolder", "TOLVIK.ini",
                       [](const fs::path& f) { fs::create_directory(f / "TOLVIK.ini"); }},
        UnwritableCase{"FolderIsAFile", "plain/TOLVIK.ini",
                       [](const fs::path& f) { WriteWholeFile(f / "plain", "x"); }},
        UnwritableCase{"LinkLoop", "TOLVIK.ini",
                       [](const fs::path& f) {
                           // The two links point at each other, so following them never reaches a
                           // file.
                           fs::create_symlink("other.ini", f / "TOLVIK.ini");
                           fs::create_symlink("TOLVIK.ini", f / "other.ini");
                       }}),
    CaseName());

TEST_F(IniFileSafetyTest, RelativePathIsReportedInFull) {
    const fs::path saved = fs::current_path();
    fs::current_path(folder.path());
    // The path is made relative to the test folder and the working folder is put back before the
    // write. The message can name the test folder only if the path was completed when the IniFile
    // was built.
    IniFile relative("missing/TOLVIK.ini");
    fs::current_path(saved);
    EXPECT_EQ(ExpectWriteFailure(relative),
              "Unable to write to " + (folder / "missing" / "TOLVIK.ini").string());
}

// What the permission bits allow a user who is not root: each case runs in a child that gave
// root up, in a folder of its own.
struct PermissionCase {
    const char* name;
    std::optional<std::string> before; // the file's text; none: there is no file
    mode_t fileMode;
    mode_t folderMode;                // 0 leaves the folder as it was made, writable
    std::optional<std::string> after; // after Value=123 is written; none: the write fails
};

class IniFilePermissions : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(IniFilePermissions, AllowOnlyWhatTheyShould) {
    const PermissionCase& c = GetParam();
    const ForkedChild::Outcome outcome = ForkedChild::Run(
        [&] {
            // Made inside the child, so that the folder and file belong to the user whose rights
            // are being tested.
            TempFolder own;
            const fs::path file = own / "TOLVIK.ini";
            ino_t inode = 0;
            if (c.before) {
                WriteWholeFile(file, *c.before);
                ::chmod(file.c_str(), c.fileMode);
                inode = StatOf(file).st_ino;
            }
            // This comes after the file is written, since no file can be created in a folder of
            // mode 0555.
            if (c.folderMode != 0)
                ::chmod(own.path().c_str(), c.folderMode);
            IniFile ini(file);
            if (c.after) {
                ini.WriteString("Output", "Value", "123");
                EXPECT_EQ(ReadWholeFile(file), *c.after);
            } else {
                EXPECT_EQ(ExpectWriteFailure(ini), "Unable to write to " + file.string());
                if (c.before)
                    EXPECT_EQ(ReadWholeFile(file), *c.before);
                else
                    EXPECT_FALSE(fs::exists(file));
            }
            // Written in place or not at all: never replaced, its mode kept.
            if (c.before) {
                // This holds for failed writes as well as for successful ones.
                EXPECT_EQ(StatOf(file).st_ino, inode);
                EXPECT_EQ(ModeOf(file), c.fileMode);
            }
        },
        {.withoutRoot = true});
    // Where root cannot be given up the permission bits would not be enforced, so the case is
    // skipped and not counted as failed.
    if (outcome == ForkedChild::Outcome::CannotDropRoot)
        GTEST_SKIP() << NotRootReason;
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
}

// The second case is the one that tells most: a writable folder would allow a read-only file to be
// swapped for a new one, yet the write must fail. In the third the folder takes no new files, so
// the writable file itself is changed in place and keeps its comment line.
INSTANTIATE_TEST_SUITE_P(
    WithoutRoot, IniFilePermissions,
    ::testing::Values(PermissionCase{"ReadOnlyFileInReadOnlyFolderFailsAndStaysAsItWas",
                                     "[Output]\nValue=1\n", 0444, 0555, std::nullopt},
                      PermissionCase{"ReadOnlyFileInWritableFolderIsNotReplaced",
                                     "[Output]\nValue=1\n", 0444, 0, std::nullopt},
                      PermissionCase{"WritableFileInReadOnlyFolderIsWrittenInPlace",
                                     "; keep me\n[Output]\nValue=1\n", 0640, 0555,
                                     "; keep me\n[Output]\nValue=123\n"},
                      PermissionCase{"NewFileInReadOnlyFolderFails", std::nullopt, 0, 0555,
                                     std::nullopt}),
    CaseName());

} // namespace
