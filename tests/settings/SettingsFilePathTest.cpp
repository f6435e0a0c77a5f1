// SPDX-License-Identifier: MIT
#include "settings/SettingsFilePath.h"

#include "settings/ini/IniFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

// Checks where the settings file is placed and how its folder gets made. ChooseSettingsFile is run
// against a throwaway tree built by Install, or against real system folders, and its path, place
// and reason are compared with what each case expects. Two of the tests run their body in a forked
// child without root, because permission bits would not hold root back; the parent then turns the
// child's outcome into a pass, a skip or a failure. The last two tests turn to
// PrepareSettingsFolder, the separate step that creates the folders a choice needs.
const char* const NotRootReason =
    "running as root without the right to give it up, and root ignores permission bits";

// A program's folder, a home folder and a config folder in one fresh folder of this user's.
struct Install {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // paths below are built from it.
    TempFolder own;
    fs::path program = own / "bin";
    fs::path home = own / "home";
    // Named but not created by the constructor, so if it exists after a choice, the choice made
    // it.
    fs::path xdg = own / "xdg";

    explicit Install(bool programFolderWritable, bool fileBesideProgram = false) {
        fs::create_directories(program);
        fs::create_directories(home);
        // Written before the chmod below, since without root no file can be created in a folder
        // that is already 0555.
        if (fileBesideProgram)
            WriteWholeFile(program / "TOLVIK.ini", "[Output]\nValue=1\n");
        ::chmod(program.c_str(), programFolderWritable ? 0755 : 0555);
    }
};

// Unset leaves the optional without a value, while Empty gives it a value that is the empty
// string; both must lead to the same place.
enum class Xdg { Unset, Absolute, Relative, Empty };
enum class Expected { BesideProgram, InXdgConfigHome, InHomeConfig };

struct Where {
    const char* name;
    bool programFolderWritable;
    bool fileBesideProgram;
    Xdg xdg;
    bool hasHome;
    Expected expected;
};

class SettingsFilePlaceTest : public ::testing::TestWithParam<Where> {};

TEST_P(SettingsFilePlaceTest, ChoosesThePlaceAndSaysWhy) {
    const Where where = GetParam();
    const ForkedChild::Outcome outcome = ForkedChild::Run(
        [&] {
            // Built inside the child, so that the folders belong to the user the body runs as and
            // their permission bits bind it.
            const Install install(where.programFolderWritable, where.fileBesideProgram);
            SettingsFileSearch search{
                .programFolder = install.program, .xdgConfigHome = {}, .home = {}, .board = {}};
            if (where.hasHome)
                search.home = install.home.string();
            // Unset matches none of these branches and keeps the {} from above.
            if (where.xdg == Xdg::Absolute)
                search.xdgConfigHome = install.xdg.string();
            else if (where.xdg == Xdg::Relative)
                search.xdgConfigHome = "config";
            else if (where.xdg == Xdg::Empty)
                search.xdgConfigHome = "";

            const SettingsFileChoice choice = ChooseSettingsFile(search);

            switch (where.expected) {
            case Expected::BesideProgram:
                EXPECT_EQ(choice.path, install.program / "TOLVIK.ini");
                EXPECT_EQ(choice.place, SettingsFileChoice::Place::BesideProgram);
                break;
            case Expected::InXdgConfigHome:
                EXPECT_EQ(choice.path, install.xdg / "tolvik" / "TOLVIK.ini");
                EXPECT_EQ(choice.place, SettingsFileChoice::Place::UserConfig);
                // The reason has to quote the variable, not the folder it resolved to, so that a
                // reader learns which setting decided. The ~/.config case below is checked the
                // same way.
                EXPECT_NE(choice.reason.find("$XDG_CONFIG_HOME/tolvik"), std::string::npos);
                break;
            case Expected::InHomeConfig:
                EXPECT_EQ(choice.path, install.home / ".config" / "tolvik" / "TOLVIK.ini");
                EXPECT_EQ(choice.place, SettingsFileChoice::Place::UserConfig);
                EXPECT_NE(choice.reason.find("~/.config/tolvik"), std::string::npos);
                break;
            }
            // The reason names the program's folder it judged.
            EXPECT_NE(choice.reason.find(install.program.string()), std::string::npos)
                << choice.reason;
            // Choosing creates nothing.
            EXPECT_FALSE(fs::exists(install.xdg));
            // Install creates the home folder itself, so only the .config inside it can show that
            // something was made.
            EXPECT_FALSE(fs::exists(install.home / ".config"));
        },
        {.withoutRoot = true});
    // GTEST_SKIP returns from the test, so the check below is not reached when root could not be
    // given up.
    if (outcome == ForkedChild::Outcome::CannotDropRoot)
        GTEST_SKIP() << NotRootReason;
    // An EXPECT that fails in the child is recorded in the child's own copy of the test state.
    // This line is what makes it fail the test here.
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
}

// The rows follow the order of preference. A writable program folder, or a file already beside the
// program, wins even over an absolute XDG folder. Next comes XDG_CONFIG_HOME if it is absolute,
// then ~/.config. With neither a usable XDG folder nor a home, the choice falls back to the
// program's folder although it is read-only.
INSTANTIATE_TEST_SUITE_P(SettingsFilePlaces, SettingsFilePlaceTest,
                         ::testing::Values(Where{"WritableProgramFolder", true, false,
                                                 Xdg::Absolute, true, Expected::BesideProgram},
                                           Where{"ReadOnlyFolderHoldingTheFile", false, true,
                                                 Xdg::Absolute, true, Expected::BesideProgram},
                                           Where{"ReadOnlyFolderAbsoluteXdg", false, false,
                                                 Xdg::Absolute, true, Expected::InXdgConfigHome},
                                           Where{"ReadOnlyFolderNoXdg", false, false, Xdg::Unset,
                                                 true, Expected::InHomeConfig},
                                           Where{"ReadOnlyFolderRelativeXdgIgnored", false, false,
                                                 Xdg::Relative, true, Expected::InHomeConfig},
                                           Where{"ReadOnlyFolderEmptyXdgIgnored", false, false,
                                                 Xdg::Empty, true, Expected::InHomeConfig},
                                           Where{"ReadOnlyFolderNoHomeStaysBeside", false, false,
                                                 Xdg::Unset, false, Expected::BesideProgram}),
                         CaseName());

// Root may write to /usr/bin, yet the panel starts no file of its own there: the folder is the
// package manager's. /usr/local is the administrator's, so there the usual rule holds.
// (Choosing creates nothing, so the real folder can be named.)
TEST(SettingsFilePathTest, AProgramUnderUsrNeverStartsAFileBesideItself) {
    // A file already beside the program may be chosen, as in the ReadOnlyFolderHoldingTheFile row,
    // and this test is about starting a new one.
    if (fs::exists("/usr/bin/TOLVIK.ini"))
        GTEST_SKIP() << "/usr/bin/TOLVIK.ini exists on this machine";
    // The home folder need not exist, as the resulting path is only compared as text.
    const SettingsFileChoice choice = ChooseSettingsFile({.programFolder = "/usr/bin",
                                                          .xdgConfigHome = std::nullopt,
                                                          .home = "/home/ann",
                                                          .board = {}});
    EXPECT_EQ(choice.path, "/home/ann/.config/tolvik/TOLVIK.ini");
    EXPECT_EQ(choice.place, SettingsFileChoice::Place::UserConfig);
    // Without root, /usr/bin is not normally writable and the path alone would come out the same.
    // The wording shows that the /usr rule decided, not the permission bits.
    EXPECT_NE(choice.reason.find("/usr/bin belongs to the package manager"), std::string::npos)
        << choice.reason;
}

TEST(SettingsFilePathTest, UnderUsrLocalTheUsualRuleHolds) {
    // Creating a file in a folder takes both write and search permission, hence the two flags;
    // access gives 0 when both are granted.
    if (::access("/usr/local/bin", W_OK | X_OK) != 0)
        GTEST_SKIP() << "/usr/local/bin is not writable here";
    // A home is supplied so that staying beside the program cannot be the fallback for having
    // none.
    const SettingsFileChoice choice = ChooseSettingsFile({.programFolder = "/usr/local/bin",
                                                          .xdgConfigHome = std::nullopt,
                                                          .home = "/home/ann",
                                                          .board = {}});
    EXPECT_EQ(choice.path, "/usr/local/bin/TOLVIK.ini");
    EXPECT_EQ(choice.place, SettingsFileChoice::Place::BesideProgram);
}

// A failed stat fails the test but does not stop it; the zeroed struct then gives mode 0.
mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Drops the file type and keeps the permission, set-id and sticky bits: a folder with st_mode
    // 040700 gives 0700.
    return status.st_mode & 07777;
}

TEST(SettingsFilePathTest, FirstWriteOfAnInstalledProgramLandsInTheUsersOwnFolder) {
    const ForkedChild::Outcome outcome = ForkedChild::Run(
        [] {
            // Read-only and without a file beside the program, so the choice has to go to the home
            // folder.
            const Install install(false);
            ::umask(022);
            const SettingsFileChoice choice = ChooseSettingsFile({.programFolder = install.program,
                                                                  .xdgConfigHome = std::nullopt,
                                                                  .home = install.home.string(),
                                                                  .board = {}});

            // Has to come before the write: neither .config nor tolvik exists yet, and a file
            // cannot be created in a missing folder.
            PrepareSettingsFolder(choice);
            IniFile(choice.path).WriteString("Output", "Value", "5");

            EXPECT_EQ(ReadWholeFile(install.home / ".config/tolvik/TOLVIK.ini"),
                      "[Output]\nValue=5\n");
            // Under the umask of 022 a folder made with the usual 0777 would end up 0755, so 0700
            // shows that the narrower mode was asked for.
            EXPECT_EQ(ModeOf(install.home / ".config"), 0700);
            EXPECT_EQ(ModeOf(install.home / ".config/tolvik"), 0700);
            EXPECT_FALSE(fs::exists(install.program / "TOLVIK.ini"));
        },
        {.withoutRoot = true});
    if (outcome == ForkedChild::Outcome::CannotDropRoot)
        GTEST_SKIP() << NotRootReason;
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
}

TEST(SettingsFilePathTest, PreparingLeavesExistingFoldersAndTheProgramsFolderAlone) {
    TempFolder own;
    // The chmod that follows sets 0755 exactly, whatever the umask of the test run.
    fs::create_directories(own / "xdg");
    ::chmod((own / "xdg").c_str(), 0755);
    PrepareSettingsFolder({.path = own / "xdg/tolvik/TOLVIK.ini",
                           .place = SettingsFileChoice::Place::UserConfig,
                           .reason = "",
                           .board = {}});
    EXPECT_EQ(ModeOf(own / "xdg"), 0755);
    // Only the missing last folder is created, and only it gets 0700; its parent keeps the mode it
    // had.
    EXPECT_EQ(ModeOf(own / "xdg/tolvik"), 0700);

    // The bin folder was never made here, so preparing a BesideProgram choice would show if it
    // created anything.
    PrepareSettingsFolder({.path = own / "bin/TOLVIK.ini",
                           .place = SettingsFileChoice::Place::BesideProgram,
                           .reason = "",
                           .board = {}});
    EXPECT_FALSE(fs::exists(own / "bin"));
}

} // namespace
