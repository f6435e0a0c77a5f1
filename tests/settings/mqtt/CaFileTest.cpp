// SPDX-License-Identifier: MIT
#include "settings/mqtt/CaFile.h"

#include "tests/support/CaseName.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Checks CaFileProblem, which gives an empty string for a usable CA file and a message for any
// other case tried here. Each case makes something at the path, then the check runs through
// ForkedChild, whose outcome has to be Passed. The few letters between the PEM markers are enough
// for the check to accept this text, so it does not need a real certificate.
const std::string Certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

struct CaCase {
    const char* name;
    // Makes the file at the path, as the case needs it.
    std::function<void(const std::filesystem::path&)> make;
    std::string problemPart; // empty: usable
};

void PrintTo(const CaCase& c, std::ostream* out) {
    *out << c.name;
}

class CaFileTest : public ::testing::TestWithParam<CaCase> {
protected:
    TempFolder folder;
    // Just a path: the case's make decides what stands there, if anything.
    std::filesystem::path file = folder / "ca.pem";
};

TEST_P(CaFileTest, TakesOnlyARegularFileWithACertificate) {
    const CaCase& c = GetParam();
    c.make(file);
    // Bounded: a pipe opened or read the blocking way would never return.
    const auto outcome = ForkedChild::Run(
        [&] {
            const std::string problem = CaFileProblem(file);
            if (c.problemPart.empty()) {
                EXPECT_EQ(problem, "");
                return;
            }
            EXPECT_NE(problem.find(c.problemPart), std::string::npos) << problem;
            // Searching backwards from position 0 can match at the start alone, so this tests a
            // prefix.
            EXPECT_EQ(problem.rfind("CA file " + file.string() + " ", 0), 0u) << problem;
            EXPECT_NE(problem.find("set CaFile in [Mqtt] to the PEM file"), std::string::npos)
                << problem;
        },
        {.bounded = true});
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CaFileTest,
    ::testing::Values(
        CaCase{"Certificate", [](const auto& file) { WriteWholeFile(file, Certificate); }, ""},
        CaCase{"LinkToACertificate",
               [](const std::filesystem::path& file) {
                   // The link is followed to a regular file with a certificate, so this case
                   // counts as usable.
                   const std::filesystem::path target = file.string() + ".target";
                   WriteWholeFile(target, Certificate);
                   std::filesystem::create_symlink(target, file);
               },
               ""},
        CaCase{"Missing", [](const auto&) {}, "cannot be read: No such file or directory"},
        CaCase{"Empty", [](const auto& file) { WriteWholeFile(file, ""); },
               "holds no PEM certificate"},
        CaCase{"NotPem", [](const auto& file) { WriteWholeFile(file, "password=1234\n"); },
               "holds no PEM certificate"},
        CaCase{"TooLarge",
               [](const auto& file) {
                   // The certificate is one that passes elsewhere, so the size must cause the
                   // refusal: the newlines alone fill the limit and the certificate goes beyond
                   // it.
                   WriteWholeFile(file, Certificate + std::string(CaFileLimit, '\n'));
               },
               "too large"},
        CaCase{"Folder", [](const auto& file) { std::filesystem::create_directory(file); },
               "is not a regular file"},
        CaCase{"PipeWithoutWriter",
               [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
               "is not a regular file"}),
    CaseName());

TEST(CaFileReadTest, AFileThisUserMayNotReadIsRefusedWithTheSystemsWords) {
    TempFolder folder;
    const std::filesystem::path file = folder / "ca.pem";
    WriteWholeFile(file, Certificate);
    // Leaves no rights to anyone but the owner.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // Lets other users through the folder, so that the refusal comes from the mode of the file and
    // not from the path to it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const auto outcome = ForkedChild::Run(
        [&] {
            const std::string problem = CaFileProblem(file);
            EXPECT_EQ(
                problem.rfind("CA file " + file.string() + " cannot be read: Permission denied", 0),
                0u)
                << problem;
        },
        {.withoutRoot = true});
    // Root reads a file whatever its mode, so the case proves nothing while root is kept.
    if (outcome == ForkedChild::Outcome::CannotDropRoot)
        GTEST_SKIP() << "root could not be given up";
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
}

} // namespace
