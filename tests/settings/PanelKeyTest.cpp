// SPDX-License-Identifier: MIT
#include "settings/PanelKey.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <set>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Checks the key that PanelKey derives from a machine id and a settings path, and the id that
// ReadMachineId takes from a list of files. The key must have a fixed form, stay the same for one
// machine and file, and differ when either changes. An empty id is valid input, which matters
// because ReadMachineId returns one when no file gives any.
TEST(PanelKeyTest, IsTwelveLowercaseHexDigits) {
    for (const std::string& key : {PanelKey("", "/"), PanelKey("0123abcd", "/etc/TOLVIK.ini")}) {
        ASSERT_EQ(key.size(), 12U) << key;
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    }
}

TEST(PanelKeyTest, IsTheSameForTheSameFileAndDiffersForAnother) {
    const std::string machine = "5f3c0c5a7b2d4e0f9a8b7c6d5e4f3a2b";
    const std::string key = PanelKey(machine, "/home/ana/.config/tolvik/TOLVIK.ini");
    // The same file written otherwise: the same key, as after a restart.
    EXPECT_EQ(PanelKey(machine, "/home/ana/.config/tolvik/./TOLVIK.ini"), key);
    EXPECT_EQ(PanelKey(machine, "/home/ana/.config/x/../tolvik/TOLVIK.ini"), key);
    // A known value: the digest must never change between builds, or every device would.
    EXPECT_EQ(PanelKey("a", "/b"), "f7820e071ac9");

    // Starts with the key from above, so each insert below fails if its key equals that one or an
    // earlier one. Joined without a separator, the last two pairs would both read a/b/c.
    std::set<std::string> keys{key};
    for (const auto& [id, file] :
         {std::pair{machine, "/home/ana/.config/tolvik/bench2/TOLVIK.ini"},
          std::pair{std::string("other-machine"), "/home/ana/.config/tolvik/TOLVIK.ini"},
          std::pair{std::string(), "/home/ana/.config/tolvik/TOLVIK.ini"},
          // The separator keeps the id and the path apart.
          std::pair{std::string("a/b"), "/c"}, std::pair{std::string("a"), "/b/c"}})
        EXPECT_TRUE(keys.insert(PanelKey(id, file)).second) << id << " " << file;
}

TEST(PanelKeyTest, ReadsTheFirstMachineIdThatIsThere) {
    TempFolder folder;
    const std::filesystem::path missing = folder / "missing";
    const std::filesystem::path empty = folder / "empty";
    const std::filesystem::path first = folder / "first";
    const std::filesystem::path second = folder / "second";
    // Present but blank: it must be passed over like a missing file, not end the search with an
    // empty id.
    WriteWholeFile(empty, "\n");
    WriteWholeFile(first, "  0123456789abcdef0123456789abcdef\n");
    WriteWholeFile(second, "fedcba9876543210fedcba9876543210\n");

    // The first file with an id wins over the second, and its leading blanks and line end are
    // trimmed.
    EXPECT_EQ(ReadMachineId({missing, empty, first, second}), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(ReadMachineId({missing, second}), "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(ReadMachineId({missing, empty}), "");
    EXPECT_EQ(ReadMachineId({}), "");
}

} // namespace
