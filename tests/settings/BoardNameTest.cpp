// SPDX-License-Identifier: MIT
#include "settings/BoardName.h"

#include "settings/SettingsFilePath.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

// Checks which board names are accepted and where a named board's settings file goes. The name
// tests ask for a problem text and expect none for a good name. The file tests fill in a search,
// let ChooseSettingsFile pick a path, and only then call PrepareSettingsFolder, which creates the
// folders. Temporary folders stand in for the home and program folders that get written to.
struct NameCase {
    const char* name;
    bool valid;
};

class BoardNameCheckTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(BoardNameCheckTest, TakesPlainWordsOnly) {
    const NameCase given = GetParam();
    const std::optional<std::string> problem = BoardNameProblem(given.name);
    EXPECT_EQ(!problem.has_value(), given.valid) << given.name;
    if (problem) {
        // A refusal has to carry words that can be shown, not just an empty string.
        EXPECT_FALSE(problem->empty());
    }
}

// A hyphen is accepted inside a name but not at its start, and the names with dots or slashes
// could otherwise lead out of the settings folder. The last two rows differ by a single letter, so
// together they fix the greatest length.
INSTANTIATE_TEST_SUITE_P(
    Names, BoardNameCheckTest,
    ::testing::Values(
        NameCase{"bench2", true}, NameCase{"Bench_2-left", true}, NameCase{"7", true},
        NameCase{"", false}, NameCase{"a/b", false}, NameCase{"..", false}, NameCase{".", false},
        NameCase{"../etc", false}, NameCase{"bench 2", false}, NameCase{"-board", false},
        NameCase{"bänk", false}, NameCase{"a\nb", false},
        NameCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
        NameCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}));

TEST(BoardNameCheckTest, AWordWithANulIsNoName) {
    // The length 5 is needed to get the NUL into the string. Without it the name would be just
    // "ab", a plain word.
    EXPECT_TRUE(BoardNameProblem(std::string("ab\0cd", 5)).has_value());
}

// The mask drops the file type and keeps the permission and special bits. A result of 0 also means
// that stat failed, for instance because the folder is missing.
mode_t ModeOf(const fs::path& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Each named board has a file of its own in a folder of its name, in whichever place the
// unnamed board's file would be; the unnamed board's file stays where it always was.
TEST(BoardSettingsFileTest, ANamedBoardsFileIsInAFolderOfItsName) {
    const TempFolder own;
    // This folder is named but not created, so that the test can tell choosing from preparing.
    const std::string home = (own / "home").string();
    const SettingsFileSearch packaged{
        .programFolder = "/usr/bin", .xdgConfigHome = std::nullopt, .home = home, .board = {}};

    // Copies of one search that differ in a single field show that the differing paths come from
    // that field alone.
    SettingsFileSearch named = packaged;
    named.board = "bench2";
    const SettingsFileChoice choice = ChooseSettingsFile(named);
    EXPECT_EQ(choice.path, own / "home/.config/tolvik/bench2/TOLVIK.ini");
    EXPECT_EQ(choice.board, "bench2");
    EXPECT_EQ(choice.place, SettingsFileChoice::Place::UserConfig);
    EXPECT_NE(choice.reason.find("~/.config/tolvik/bench2."), std::string::npos) << choice.reason;
    EXPECT_NE(choice.reason.find("holds no bench2/TOLVIK.ini"), std::string::npos) << choice.reason;

    SettingsFileSearch inXdg = named;
    // The home folder is still set here, so the result shows that the XDG folder goes before it.
    inXdg.xdgConfigHome = (own / "xdg").string();
    EXPECT_EQ(ChooseSettingsFile(inXdg).path, own / "xdg/tolvik/bench2/TOLVIK.ini");

    SettingsFileSearch other = packaged;
    other.board = "bench3";
    // A set drops equal paths, so a size of 3 means that the unnamed board and the two named ones
    // share no file.
    const std::set<fs::path> files = {ChooseSettingsFile(packaged).path, choice.path,
                                      ChooseSettingsFile(other).path};
    EXPECT_EQ(files.size(), 3U);
    EXPECT_EQ(ChooseSettingsFile(packaged).path, own / "home/.config/tolvik/TOLVIK.ini");

    // Choosing made nothing; preparing makes each missing folder the user's alone.
    EXPECT_FALSE(fs::exists(own / "home"));
    PrepareSettingsFolder(choice);
    EXPECT_EQ(ModeOf(own / "home/.config/tolvik/bench2"), 0700U);
}

TEST(BoardSettingsFileTest, BesideAProgramOfItsOwnTheBoardsFolderIsThere) {
    const TempFolder program;
    // A home folder is given as well, yet the program's own folder is chosen and the board's
    // folder goes inside it.
    const SettingsFileChoice choice = ChooseSettingsFile({.programFolder = program.path(),
                                                          .xdgConfigHome = {},
                                                          .home = "/home/ann",
                                                          .board = "bench2"});
    EXPECT_EQ(choice.path, program / "bench2/TOLVIK.ini");
    EXPECT_EQ(choice.place, SettingsFileChoice::Place::BesideProgram);
    PrepareSettingsFolder(choice);
    EXPECT_EQ(ModeOf(program / "bench2"), 0700U);
    // The folder that was there is left as it was.
    EXPECT_NE(ModeOf(program.path()), 0U);
}

} // namespace
