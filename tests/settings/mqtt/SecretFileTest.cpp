// SPDX-License-Identifier: MIT
#include "settings/mqtt/SecretFile.h"

#include "tests/support/CaseName.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Checks ReadSecretFile, which gives a secret or a problem. A case makes something at the path,
// the test reads it and compares both fields, so a refused file must also leave the secret empty.
// The accepted cases are regular files of the user's own without rights for group or others. The
// last test gives a file to another user, which takes root.
struct SecretCase {
    const char* name;
    // Makes the file at the path, as the case needs it.
    std::function<void(const std::filesystem::path&)> make;
    std::string secret;      // when read
    std::string problemPart; // when refused
};

void PrintTo(const SecretCase& c, std::ostream* out) {
    *out << c.name;
}

// Builds the make step of a case. The lambda holds copies of the bytes and the mode, because it
// runs after the arguments are gone.
std::function<void(const std::filesystem::path&)> FileWith(const std::string& bytes, mode_t mode) {
    return [bytes, mode](const std::filesystem::path& file) {
        WriteWholeFile(file, bytes);
        // Set explicitly after writing, since the umask bears on the mode a new file gets.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    };
}

class SecretFileTest : public ::testing::TestWithParam<SecretCase> {
protected:
    TempFolder folder;
    std::filesystem::path file = folder / "mqtt-password";
};

TEST_P(SecretFileTest, ReadsOnlyAFileOfTheUsersOwn) {
    const SecretCase& c = GetParam();
    c.make(file);
    const SecretRead read = ReadSecretFile(file);
    EXPECT_EQ(read.secret, c.secret);
    if (c.problemPart.empty()) {
        EXPECT_EQ(read.problem, "");
    } else {
        EXPECT_NE(read.problem.find(c.problemPart), std::string::npos) << read.problem;
        // The message has to name the file as well as the reason.
        EXPECT_NE(read.problem.find(file.string()), std::string::npos) << read.problem;
    }
}

// The secret is the first line without its line end, so "s3cret\r\nsecond line\n" gives s3cret.
// One byte over SecretFileLimit is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Files, SecretFileTest,
    ::testing::Values(
        SecretCase{"OwnerOnly", FileWith("s3cret\n", 0600), "s3cret", ""},
        SecretCase{"ReadOnlyForOwner", FileWith("s3cret", 0400), "s3cret", ""},
        SecretCase{"WindowsLineEnd", FileWith("s3cret\r\nsecond line\n", 0600), "s3cret", ""},
        SecretCase{"GroupMayRead", FileWith("s3cret\n", 0640), "", "read or written by others"},
        SecretCase{"OthersMayRead", FileWith("s3cret\n", 0604), "", "read or written by others"},
        SecretCase{"OthersMayWrite", FileWith("s3cret\n", 0602), "", "read or written by others"},
        SecretCase{"Empty", FileWith("", 0600), "", "holds no password"},
        SecretCase{"TooLarge", FileWith(std::string(SecretFileLimit + 1, 'x'), 0600), "",
                   "too large"},
        SecretCase{"Missing", [](const std::filesystem::path&) {}, "", "cannot be read"},
        SecretCase{"SymbolicLink",
                   [](const std::filesystem::path& file) {
                       const std::filesystem::path target = file.string() + ".target";
                       WriteWholeFile(target, "s3cret\n");
                       // The target would be accepted by itself, so the refusal is for the link.
                       ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
                       std::filesystem::create_symlink(target, file);
                   },
                   "", "symbolic link"},
        SecretCase{"Folder",
                   [](const std::filesystem::path& file) {
                       std::filesystem::create_directory(file);
                       // With no rights for group or others, the mode gives no reason to refuse,
                       // which leaves the type.
                       ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
                   },
                   "", "not a regular file"},
        // A pipe nobody writes to would hang a plain open and read.
        SecretCase{
            "PipeWithoutWriter",
            [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
            "", "not a regular file"}),
    CaseName());

TEST(SecretFileOwnerTest, AFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    TempFolder folder;
    const std::filesystem::path file = folder / "mqtt-password";
    WriteWholeFile(file, "s3cret\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // Root can still read the file and its mode is that of an accepted one, so the owner is what
    // must be refused.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    const SecretRead read = ReadSecretFile(file);
    EXPECT_EQ(read.secret, "");
    EXPECT_NE(read.problem.find("belongs to another user"), std::string::npos) << read.problem;
}

} // namespace
