// SPDX-License-Identifier: MIT
#include "settings/store/BackgroundOutputStore.h"

#include "link/EComPort.h"
#include "link/TComPort.h"
#include "relays/RelayBank.h"
#include "settings/ini/IniFile.h"
#include "settings/store/SettingsOutputStore.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/GatedSettingsStore.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

constexpr auto Patience = std::chrono::seconds(20);
constexpr const char* NotRootReason =
    "root could not be given up, so permission bits count for nothing";

// The panel's road from a switch to the file, with everything real but the lamps: a link to a
// board on a pseudo-terminal, a settings file whose writes the test can hold, and the writer.
// Completions are posted to a queue that the test runs as the GUI thread would.
struct SwitchingRig {
    TempFolder folder;
    PseudoTerminal board;
    std::filesystem::path file = folder / "TOLVIK.ini";
    TComPort link;
    RecordingLamps lamps;
    GatedSettingsStore* settings = nullptr; // owned by `owned`
    std::unique_ptr<SettingsStore> owned;
    std::unique_ptr<SettingsOutputStore> output;
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    std::vector<StoreResult> results;
    std::unique_ptr<BackgroundOutputStore> store;
    std::unique_ptr<RelayBank> bank;

    SwitchingRig() {
        WriteWholeFile(file, "[Output]\nValue=0\n");
        auto gated = std::make_unique<GatedSettingsStore>(std::make_unique<IniFile>(file));
        settings = gated.get();
        owned = std::move(gated);
        output = std::make_unique<SettingsOutputStore>(*owned);
        store = std::make_unique<BackgroundOutputStore>(
            *output,
            [this](std::function<void()> completion) {
                const std::lock_guard lock(postedMutex);
                posted.push_back(std::move(completion));
            },
            [this](const StoreResult& result) { results.push_back(result); });
        bank = std::make_unique<RelayBank>(link, lamps, *store);
        link.SetPort(board.SlavePath());
        link.SetConnected(true);
    }

    // What the GUI thread does when the posted completions come up.
    void RunPosted() {
        std::vector<std::function<void()>> due;
        {
            const std::lock_guard lock(postedMutex);
            due.swap(posted);
        }
        for (const auto& completion : due)
            completion();
    }

    std::string StoredValue() const {
        return IniFile(file).ReadString("Output", "Value", "<missing>");
    }
};

struct HeldWriteCase {
    const char* name;
    // Runs while the write of relay 1's switch is held at the disk.
    std::function<void(SwitchingRig&)> whileHeld;
    std::vector<std::string> written; // Output/Value writes that went through, in order
    int failures;                     // completions that carry a failure
    std::string stored;               // Output/Value at the end
};

// The board is told first; the file follows it, never leads, and never holds a state the board
// did not get in full, whatever happens while a write is on its way.
TEST(BackgroundOutputStoreTest, TheFileNeverRunsAheadOfTheBoard) {
    const HeldWriteCase cases[] = {
        {"switches while the write is on its way",
         [](SwitchingRig& rig) {
             rig.bank->On(2);
             rig.bank->On(3);
             EXPECT_EQ(rig.board.ReadAtLeast(10), "R2=1sR3=1s");
         },
         {"1", "7"},
         0,
         "7"},
        {"the board fails after a store was queued",
         [](SwitchingRig& rig) {
             rig.bank->On(2);
             EXPECT_EQ(rig.board.ReadAtLeast(5), "R2=1s");
             rig.board.Unplug();
             EXPECT_THROW(rig.bank->On(3), EComPort);
         },
         {"1", "3"},
         0,
         "3"},
        {"the file fails after a store was queued",
         [](SwitchingRig& rig) {
             rig.bank->On(2);
             EXPECT_EQ(::chmod(rig.file.c_str(), 0444), 0);
         },
         {},
         2,
         "0"},
    };
    for (const HeldWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without root, so that a read-only file refuses the writer as it would a user.
        const ForkedChild::Outcome outcome = ForkedChild::Run(
            [&c] {
                SwitchingRig rig;
                rig.settings->Hold();
                rig.bank->On(1);
                ASSERT_EQ(rig.board.ReadAtLeast(5), "R1=1s");
                ASSERT_TRUE(rig.settings->AwaitArrivals(1));
                c.whileHeld(rig);
                rig.settings->Release();
                ASSERT_TRUE(rig.store->WaitUntilWritten(Patience));
                rig.RunPosted();

                EXPECT_EQ(rig.settings->WrittenValues(), c.written);
                EXPECT_EQ(rig.StoredValue(), c.stored);
                int failures = 0;
                for (const StoreResult& result : rig.results) {
                    if (!result.failure.empty()) {
                        ++failures;
                        EXPECT_EQ(result.failure, "Unable to write to " + rig.file.string());
                    }
                }
                EXPECT_EQ(failures, c.failures);
                // The last completion answers for the last change.
                ASSERT_FALSE(rig.results.empty());
                EXPECT_EQ(rig.results.back().ticket, rig.store->LastTicket());
            },
            {.withoutRoot = true});
        if (outcome == ForkedChild::Outcome::CannotDropRoot)
            GTEST_SKIP() << NotRootReason;
        EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
    }
}

TEST(BackgroundOutputStoreTest, ABurstWhileAWriteRunsEndsInOneWriteOfTheLastState) {
    constexpr int Switches = 1000;
    SwitchingRig rig;
    rig.settings->Hold();
    for (int n = 0; n < Switches; ++n) {
        rig.bank->Toggle(n % 8 + 1);
        if (n == 0) {
            ASSERT_TRUE(rig.settings->AwaitArrivals(1));
        }
        if (n % 100 == 99) {
            ASSERT_EQ(rig.board.ReadAtLeast(500).size(), 500u) << n;
        }
    }
    const std::string last = std::to_string(rig.bank->OutputValue());
    rig.settings->Release();
    ASSERT_TRUE(rig.store->WaitUntilWritten(Patience));
    rig.RunPosted();

    // The write that was on its way, then the newest state; nothing in between.
    EXPECT_EQ(rig.settings->WrittenValues(), (std::vector<std::string>{"1", last}));
    EXPECT_EQ(rig.StoredValue(), last);
    ASSERT_EQ(rig.results.size(), 2u);
    EXPECT_EQ(rig.results[0].ticket, 1u);
    EXPECT_EQ(rig.results[1].ticket, static_cast<std::uint64_t>(Switches));
    EXPECT_TRUE(rig.results[1].failure.empty()) << rig.results[1].failure;
}

TEST(BackgroundOutputStoreTest, AHeldWriteIsNotReportedDoneAndAnEndingWriterFinishesIt) {
    SwitchingRig rig;
    rig.settings->Hold();
    rig.bank->On(5);
    ASSERT_TRUE(rig.settings->AwaitArrivals(1));
    rig.bank->On(6);
    EXPECT_FALSE(rig.store->WaitUntilWritten(std::chrono::milliseconds(0)));
    EXPECT_EQ(rig.StoredValue(), "0");

    rig.settings->Release();
    rig.store.reset(); // as the window's end does
    EXPECT_EQ(rig.settings->WrittenValues(), (std::vector<std::string>{"16", "48"}));
    EXPECT_EQ(rig.StoredValue(), "48");
    rig.RunPosted();
    ASSERT_EQ(rig.results.size(), 2u);
    EXPECT_EQ(rig.results[1].value, 48);
}

} // namespace
