// SPDX-License-Identifier: MIT
#include "relays/RelayBank.h"

#include "tests/support/CaseName.h"
#include "tests/support/Recorders.h"

#include <climits>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// The bank works on the recorders themselves, so a test can close the link or make writes fail
// after the bank has been built.
class RelayBankTest : public ::testing::Test {
protected:
    RecordingLink link;
    RecordingLamps lamps;
    RecordingStore store;
    RelayBank bank{link, lamps, store};

    // Sets the flags directly, past On, so nothing is sent, painted or stored and the recorders
    // stay empty for the test's own checks.
    void SetOn(std::initializer_list<int> relays) {
        for (int n : relays)
            bank.RelayState[n] = 1;
    }
};

enum class Op { On, Off, Toggle };

void Apply(RelayBank& bank, Op op, int relay) {
    switch (op) {
    case Op::On:
        bank.On(relay);
        break;
    case Op::Off:
        bank.Off(relay);
        break;
    case Op::Toggle:
        bank.Toggle(relay);
        break;
    }
}

TEST_F(RelayBankTest, CommandsAreExactlyFiveBytes) {
    for (int n = 1; n <= 8; ++n) {
        // Adding n to '0' gives a single digit for 1 to 8 only, which keeps the command at five
        // bytes: the letter, the digit, the equals sign, the state and the closing s.
        std::string digit(1, static_cast<char>('0' + n));
        EXPECT_EQ(RelayCommand(n, true), "R" + digit + "=1s");
        EXPECT_EQ(RelayCommand(n, false), "R" + digit + "=0s");
    }
}

// One switch or a few in a row on an open link: each sends its command, sets or clears the
// flag, paints every lamp and stores the value, even when the relay already was so.
struct SwitchCase {
    const char* name;
    std::vector<int> onBefore;
    std::vector<std::pair<Op, int>> operations;
    std::vector<std::string> written;
    std::vector<std::uint8_t> stored; // one value per operation
};

class RelayBankSwitchTest : public RelayBankTest,
                            public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(RelayBankSwitchTest, SendsSetsPaintsAndStores) {
    const SwitchCase& c = GetParam();
    for (int relay : c.onBefore)
        bank.RelayState[relay] = 1;
    for (const auto& [op, relay] : c.operations)
        Apply(bank, op, relay);
    EXPECT_EQ(link.written, c.written);
    EXPECT_EQ(store.stored, c.stored);
    // The last stored value doubles as the expected state of all eight relays, so a case needs at
    // least one operation: back() on an empty list is undefined.
    const std::uint8_t after = c.stored.back();
    for (int relay = 1; relay <= 8; ++relay) {
        // Relay n is bit n - 1. With a stored 4, relay 3 gives 4 >> 2 & 1 = 1 and the others give
        // 0.
        const bool on = (after >> (relay - 1) & 1) != 0;
        EXPECT_EQ(bank.RelayState[relay], on ? 1 : 0) << "relay " << relay;
        EXPECT_EQ(lamps.on[relay], on) << "lamp of relay " << relay;
    }
}

// The stored values follow from the flags after each operation. In the Off case relays 8 and 1
// make 129, and switching 8 off leaves 1. In the Toggle case relay 5 goes from 16 to 0, then relay
// 2 adds 2.
INSTANTIATE_TEST_SUITE_P(Switches, RelayBankSwitchTest,
                         ::testing::Values(SwitchCase{"On", {}, {{Op::On, 3}}, {"R3=1s"}, {4}},
                                           SwitchCase{
                                               "Off", {8, 1}, {{Op::Off, 8}}, {"R8=0s"}, {1}},
                                           SwitchCase{"ToggleSendsTheOpposite",
                                                      {5},
                                                      {{Op::Toggle, 5}, {Op::Toggle, 2}},
                                                      {"R5=0s", "R2=1s"},
                                                      {0, 2}},
                                           SwitchCase{"OnWhenAlreadyOnSendsAndStoresAgain",
                                                      {},
                                                      {{Op::On, 6}, {Op::On, 6}},
                                                      {"R6=1s", "R6=1s"},
                                                      {32, 32}}),
                         CaseName());

// A closed link makes the operations do nothing, without an exception. The flag of relay 2, worth
// 2, survives even its own Off and Toggle, so the flags do not drift from what was last sent.
TEST_F(RelayBankTest, ClosedLinkIgnoresEveryOperation) {
    SetOn({2});
    link.connected = false;
    for (Op op : {Op::On, Op::Off, Op::Toggle})
        for (int n = 1; n <= 8; ++n)
            Apply(bank, op, n);
    EXPECT_TRUE(link.written.empty());
    EXPECT_EQ(lamps.paints, 0);
    EXPECT_TRUE(store.stored.empty());
    EXPECT_EQ(bank.OutputValue(), 2);
}

// The number has to be checked before it serves as an index or a shift. The extremes of int also
// catch a check that first subtracts one, since INT_MIN - 1 overflows.
TEST_F(RelayBankTest, RelayNumbersOutsideOneToEightAreIgnored) {
    for (Op op : {Op::On, Op::Off, Op::Toggle})
        for (int n : {0, 9, -1, 10, 100, INT_MIN, INT_MAX})
            Apply(bank, op, n);
    EXPECT_TRUE(link.written.empty());
    EXPECT_EQ(lamps.paints, 0);
    EXPECT_TRUE(store.stored.empty());
}

TEST_F(RelayBankTest, FailedWriteChangesNothingForEveryOperation) {
    SetOn({4});
    link.failWrites = true;
    // Relay 4 starts on and relay 7 off, so the loop covers both directions of a change. The value
    // stays 8, the mask of relay 4, because the write comes before the flag, the lamps and the
    // store.
    for (Op op : {Op::On, Op::Off, Op::Toggle})
        for (int n : {4, 7}) {
            EXPECT_THROW(Apply(bank, op, n), std::runtime_error);
            EXPECT_EQ(bank.OutputValue(), 8) << "relay " << n;
        }
    EXPECT_EQ(lamps.paints, 0);
    EXPECT_TRUE(store.stored.empty());
}

// Unlike a failed write, a failed store comes after the command has gone out. The flag and the
// eight lamps therefore show the new state, and the exception reports just the missing record.
TEST_F(RelayBankTest, FailedStoreStillPaintsAndKeepsTheNewFlag) {
    store.failStores = true;
    EXPECT_THROW(bank.On(1), std::runtime_error);
    EXPECT_EQ(bank.RelayState[1], 1);
    EXPECT_TRUE(lamps.on[1]);
    EXPECT_EQ(lamps.paints, 8);
}

// The replay sends the flags as they stand, offs included, so the board ends up the same whatever
// it held before. It reads the flags without changing them, hence no paint and no store.
TEST_F(RelayBankTest, ReplaySendsAllStatesInOrderAndChangesNothing) {
    SetOn({2, 5});
    bank.Replay();
    EXPECT_EQ(link.written, (std::vector<std::string>{"R1=0s", "R2=1s", "R3=0s", "R4=0s", "R5=1s",
                                                      "R6=0s", "R7=0s", "R8=0s"}));
    EXPECT_EQ(bank.OutputValue(), 2 + 16);
    EXPECT_EQ(lamps.paints, 0);
    EXPECT_TRUE(store.stored.empty());
}

// The exception leaves Replay at once, so the caller learns that the board did not get the full
// set.
TEST_F(RelayBankTest, ReplayStopsAtTheFirstFailedWrite) {
    link.failWrites = true;
    EXPECT_THROW(bank.Replay(), std::runtime_error);
    EXPECT_TRUE(link.written.empty());
}

TEST_F(RelayBankTest, OutputValueIsTheSumOfTheMasksOfRelaysThatAreOn) {
    struct Case {
        std::initializer_list<int> on;
        int value;
    };
    // Relay n counts 2 to the power n - 1: relays 1, 3 and 8 give 1 + 4 + 128 = 133.
    for (const Case& c : {Case{{}, 0}, Case{{1, 3, 8}, 133}, Case{{1, 2, 3, 4, 5, 6, 7, 8}, 255},
                          Case{{8}, 128}, Case{{2, 5}, 18}}) {
        // SetOn only switches flags on, so those of the case before have to be cleared first.
        bank.RelayState.fill(0);
        SetOn(c.on);
        EXPECT_EQ(bank.OutputValue(), c.value);
    }
}

TEST_F(RelayBankTest, ShowRelaysPaintsEveryLampAndStoresTheValue) {
    SetOn({1, 3, 8});
    // With the lamps all lit beforehand, the test also proves that relays that are off get painted
    // dark, not just passed over.
    lamps.on.fill(true);
    bank.ShowRelays();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(lamps.on[n], n == 1 || n == 3 || n == 8);
    EXPECT_EQ(store.stored, std::vector<std::uint8_t>{133});
}

TEST_F(RelayBankTest, LoadOutputValueUsesTheLowEightBits) {
    struct Case {
        int value;
        std::uint8_t expected;
    };
    // Higher bits are dropped: 256 leaves 0 and 0x1FF leaves 255. In -1 every bit is set, so its
    // low byte is 255 too.
    for (const Case& c :
         {Case{5, 5}, Case{256, 0}, Case{-1, 255}, Case{0x1FF, 255}, Case{133, 133}}) {
        bank.LoadOutputValue(c.value);
        EXPECT_EQ(bank.OutputValue(), c.expected) << c.value;
        // The flags must stay 0 or 1 and not hold the masked bit itself, such as 128 for relay 8.
        for (int n = 1; n <= 8; ++n)
            EXPECT_LE(bank.RelayState[n], 1);
    }
}

} // namespace

// An inverted relay's flag is its load: the board hears the opposite, in commands and the
// replay, and the stored value keeps the board's states, so a file stays what was sent.
TEST_F(RelayBankTest, AnInvertedRelaySendsAndStoresTheOppositeOfItsLoad) {
    struct Case {
        const char* what;
        Op op;
        int relay;
        std::string wire;
        bool load;
        std::uint8_t stored;
    };
    // Relays 2 and 5 inverted; stored value 0x12 (board: 2 and 5 on) means both loads off.
    const std::vector<Case> cases = {
        {"On of an inverted relay", Op::On, 5, "R5=0s", true, 0x02},
        {"Off of an inverted relay", Op::Off, 2, "R2=1s", false, 0x12},
        {"Toggle of an inverted relay", Op::Toggle, 2, "R2=0s", true, 0x10},
        {"On of a plain relay", Op::On, 3, "R3=1s", true, 0x16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New recorders and a new bank for each case, so one case's commands and stored values do
        // not show up in the next.
        RecordingLink caseLink;
        RecordingLamps caseLamps;
        RecordingStore caseStore;
        RelayBank inverted{caseLink, caseLamps, caseStore};
        // The mask is set before the value is loaded, so the load is read through it: 0x12 XOR
        // 0x12 leaves every load off.
        inverted.SetInverted(0x12);
        inverted.LoadOutputValue(0x12);
        EXPECT_EQ(inverted.OutputValue(), 0);

        Apply(inverted, c.op, c.relay);

        EXPECT_EQ(caseLink.written, std::vector<std::string>{c.wire});
        EXPECT_EQ(inverted.IsOn(c.relay), c.load);
        EXPECT_EQ(caseLamps.on[c.relay], c.load);
        // The stored value is the loads XOR the mask. On of relay 5 makes the loads 0x10, and 0x10
        // XOR 0x12 is 0x02; On of relay 3 makes them 0x04, which gives 0x16.
        EXPECT_EQ(caseStore.stored, std::vector<std::uint8_t>{c.stored});
    }
}

TEST_F(RelayBankTest, TheReplaySendsTheBoardsStatesOfInvertedRelays) {
    bank.SetInverted(0x12);
    bank.LoadOutputValue(0x03); // board: 1 and 2 on; loads: 1 and 5 on
    // 0x03 XOR 0x12 is 0x11. The replay turns the inverted bits back, so relay 5, whose load is
    // on, is sent as off.
    EXPECT_EQ(bank.OutputValue(), 0x11);
    bank.Replay();
    EXPECT_EQ(link.written, (std::vector<std::string>{"R1=1s", "R2=1s", "R3=0s", "R4=0s", "R5=0s",
                                                      "R6=0s", "R7=0s", "R8=0s"}));
}

// The bank is the last line of an interlock: it never sends an On while another relay of the
// group is on, and never replays two of a group on.
TEST_F(RelayBankTest, AnInterlockedRelayNeverGoesOnBesideAnotherOfItsGroup) {
    // A group is a mask in the same bit order as the output value: 0x03 ties relays 1 and 2
    // together.
    bank.SetInterlocks({0x03});
    SetOn({1});
    // A refusal throws, unlike a bad relay number, and comes before the write, so neither the
    // board nor the flag changes.
    EXPECT_THROW(bank.On(2), std::runtime_error);
    EXPECT_THROW(bank.Toggle(2), std::runtime_error);
    EXPECT_TRUE(link.written.empty());
    EXPECT_EQ(bank.RelayState[2], 0);
    bank.On(3); // another relay is no concern of the group
    // Set directly, since On would refuse this state. Replay has to check the groups before its
    // first command: the link still shows just the earlier R3=1s afterwards.
    bank.RelayState[2] = 1;
    EXPECT_THROW(bank.Replay(), std::runtime_error);
    EXPECT_EQ(link.written, std::vector<std::string>{"R3=1s"});
}

TEST_F(RelayBankTest, TheReplaySendsAGroupsOffsBeforeAnyOn) {
    // 0x06 ties relays 2 and 3 together. The off of relay 2 moves to the front, ahead even of
    // relay 1, so a board that still has 2 on drops it before 3 comes on. The rest follow by
    // number, and relay 2 is not sent twice.
    bank.SetInterlocks({0x06});
    SetOn({1, 3});
    bank.Replay();
    EXPECT_EQ(link.written, (std::vector<std::string>{"R2=0s", "R1=1s", "R3=1s", "R4=0s", "R5=0s",
                                                      "R6=0s", "R7=0s", "R8=0s"}));
}
