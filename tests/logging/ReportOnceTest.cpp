// SPDX-License-Identifier: MIT
#include "logging/ReportOnce.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tolvik;

namespace {

// What a log line would say, fed a stream of conditions as a tick or a retry brings them.
std::vector<std::string> Said(ReportOnce<std::string>& once,
                              const std::vector<std::string>& conditions) {
    // The caller's object keeps its memory between calls, so a second stream goes on from where
    // the first ended.
    std::vector<std::string> said;
    for (const std::string& condition : conditions)
        if (once.IsNew(condition))
            said.push_back(condition);
    return said;
}

TEST(ReportOnceTest, SaysARepeatingConditionOnceUntilItChanges) {
    ReportOnce<std::string> once;
    // The very first value is new even though it is empty. Later ones are compared with the last
    // value alone, so "no device" is said again after "busy".
    EXPECT_EQ(Said(once, {"", "", "no device", "no device", "busy", "no device", "no device", ""}),
              (std::vector<std::string>{"", "no device", "busy", "no device", ""}));
    EXPECT_EQ(once.Last(), "");
}

TEST(ReportOnceTest, AStartValueIsNotNewAndForgettingMakesAnyValueNew) {
    // A value given at construction counts as already said, so the leading empty one stays silent.
    ReportOnce<std::string> once{std::string()};
    EXPECT_EQ(once.Last(), "");
    EXPECT_EQ(Said(once, {"", "full", "full"}), (std::vector<std::string>{"full"}));
    EXPECT_EQ(once.Last(), "full");
    // Last is empty again after this, yet that is not a start value: whatever comes next is new,
    // even the same "full".
    once.Forget();
    EXPECT_EQ(once.Last(), "");
    EXPECT_EQ(Said(once, {"full", "full"}), (std::vector<std::string>{"full"}));

    ReportOnce<bool> refusing(false);
    EXPECT_FALSE(refusing.IsNew(false));
    EXPECT_TRUE(refusing.IsNew(true));
    EXPECT_FALSE(refusing.IsNew(true));
    EXPECT_TRUE(refusing.IsNew(false));
}

} // namespace
