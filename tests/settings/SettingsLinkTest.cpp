// SPDX-License-Identifier: MIT
// A symbolic link in place of the settings file. One that was there from the start and leads
// to a file beside it of the link's owner is written through, as it always was; any other is
// refused, and the file it leads to is never touched: whoever can write the settings file's
// folder must not be able to point a panel run as root at /etc/passwd.
#include "settings/ini/IniFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;
const std::string Decoy = "root:x:0:0:root:/root:/bin/bash\n";

struct LinkCase {
    const char* name;
    // Makes the link's target, in the test folder, and gives it; runs before the IniFile is made.
    std::function<fs::path(const fs::path& folder)> target;
    bool linkAtStart; // false: the settings file is a plain file at the start, swapped later
    bool needsRoot;   // to give the target another owner
    bool written;
    const char* because; // part of the refusal's words
};

fs::path Beside(const fs::path& folder) {
    WriteWholeFile(folder / "panel.ini", Decoy);
    return folder / "panel.ini";
}

fs::path Elsewhere(const fs::path& folder) {
    fs::create_directory(folder / "etc");
    WriteWholeFile(folder / "etc" / "passwd", Decoy);
    return folder / "etc" / "passwd";
}

fs::path BesideOfNobody(const fs::path& folder) {
    const fs::path target = Beside(folder);
    EXPECT_EQ(::chown(target.c_str(), Nobody, Nobody), 0);
    return target;
}

struct Look {
    std::string bytes;
    struct stat st {};
};

Look LookAt(const fs::path& file) {
    Look look;
    look.bytes = ReadWholeFile(file);
    EXPECT_EQ(::lstat(file.c_str(), &look.st), 0) << file;
    return look;
}

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsLinkTest : public ::testing::TestWithParam<LinkCase> {
protected:
    TempFolder folder;
    fs::path file = folder / "TOLVIK.ini";
};

TEST_P(SettingsLinkTest, IsFollowedOnlyWhenThereFromTheStartToAFileBesideItOfItsOwner) {
    const LinkCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give the target another owner";
    const fs::path target = c.target(folder.path());
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    if (c.linkAtStart)
        fs::create_symlink(target, file);
    else
        WriteWholeFile(file, "[Output]\nValue=0\n");
    IniFile ini(file);
    if (!c.linkAtStart) {
        fs::remove(file);
        fs::create_symlink(target, file);
    }
    const Look before = LookAt(target);

    std::string failure;
    try {
        ini.WriteString("Output", "Value", "8");
    } catch (const EIniFileException& refused) {
        failure = refused.what();
    }

    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), target);
    const Look after = LookAt(target);
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    EXPECT_EQ(after.st.st_uid, before.st.st_uid);
    if (c.written) {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(after.bytes.rfind(Decoy, 0), 0u) << after.bytes;
        EXPECT_EQ(IniFile(target).ReadString("Output", "Value", "-"), "8");
    } else {
        EXPECT_EQ(failure.rfind("Unable to write to " + file.string() + ": ", 0), 0u) << failure;
        EXPECT_NE(failure.find(target.string()), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.because), std::string::npos) << failure;
        EXPECT_EQ(after.bytes, Decoy);
        EXPECT_EQ(after.st.st_ino, before.st.st_ino);
        EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec);
        EXPECT_EQ(after.st.st_ctim.tv_nsec, before.st.st_ctim.tv_nsec);
    }
    // No temporary left beside the link or the target.
    for (const fs::path& place : {folder.path(), target.parent_path()})
        for (const std::string& name : NamesIn(place))
            EXPECT_NE(name[0], '.') << place / name;
}

INSTANTIATE_TEST_SUITE_P(
    Links, SettingsLinkTest,
    ::testing::Values(LinkCase{"AtStartToAFileBesideIt", Beside, true, false, true, ""},
                      LinkCase{"SwappedInWhileRunningToAFileBesideIt", Beside, false, false, false,
                               "while the panel ran"},
                      LinkCase{"SwappedInWhileRunningToAnotherFolder", Elsewhere, false, false,
                               false, "outside its folder"},
                      LinkCase{"AtStartToAnotherFolder", Elsewhere, true, false, false,
                               "outside its folder"},
                      LinkCase{"AtStartToAFileOfAnotherOwner", BesideOfNobody, true, true, false,
                               "belongs to another user"}),
    CaseName());

// The link that was followed from the start stays followed only while it leads where it led:
// pointed elsewhere meanwhile, even beside it, it is a link put in place while running.
TEST(SettingsLinkRepointedTest, IsRefusedAndNeitherFileIsTouched) {
    TempFolder folder;
    const fs::path file = folder / "TOLVIK.ini";
    WriteWholeFile(folder / "panel.ini", "[Output]\nValue=1\n");
    WriteWholeFile(folder / "other.ini", Decoy);
    fs::create_symlink("panel.ini", file);
    IniFile ini(file);
    ini.WriteString("Output", "Value", "2");
    fs::remove(file);
    fs::create_symlink("other.ini", file);

    EXPECT_NE(FailureOf<EIniFileException>([&] {
                  ini.WriteString("Output", "Value", "3");
              }).find("while the panel ran"),
              std::string::npos);
    EXPECT_EQ(ReadWholeFile(folder / "panel.ini"), "[Output]\nValue=2\n");
    EXPECT_EQ(ReadWholeFile(folder / "other.ini"), Decoy);
}

} // namespace
