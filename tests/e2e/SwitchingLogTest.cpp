// SPDX-License-Identifier: MIT
// The switching log of the real program: its records read back from a journal socket of the
// test's own, in a private mount namespace, and its stderr where there is no journal.
#include "tests/e2e/ServeFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

using Record = std::map<std::string, std::string>;

// The records journal_socket.py wrote: KEY=VALUE lines, a blank line after each.
std::vector<Record> ReadRecords(const std::filesystem::path& file) {
    // Starts with one empty record to fill, and each blank line opens the next, so the last entry
    // is dropped at the end. That entry may also be a record whose blank line is not written yet,
    // so only finished records count. A missing file reads as empty text and gives no records,
    // which lets a test poll before anything is written.
    std::vector<Record> records(1);
    std::istringstream lines(std::filesystem::exists(file) ? ReadWholeFile(file) : "");
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            records.emplace_back();
            continue;
        }
        // The first '=' ends the key, so a value may contain more of them.
        const auto equals = line.find('=');
        records.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    records.pop_back(); // the one after the last blank line
    return records;
}

// Only the fields of ours and the message: libsystemd adds its own (CODE_FILE, ...).
Record Ours(const Record& record) {
    // The rfind at position 0 is a prefix test. Comparing the result as a whole map therefore also
    // fails on a TOLVIK_ field too many, such as a caller on a replay.
    Record ours;
    for (const auto& [key, value] : record)
        if (key == "MESSAGE" || key.rfind("TOLVIK_", 0) == 0)
            ours[key] = value;
    return ours;
}

class SwitchingLogTest : public ServeFixture {
protected:
    std::filesystem::path records = folder / "journal.records";
};

TEST_F(SwitchingLogTest, EachSwitchPulseAndReplayIsOneJournalRecord) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a journal socket of the test's own needs a private mount namespace, "
                        "which only root may make here";
    // Value 16 is bit 4, so relay 5 starts on while relays 1 and 3, switched below, start off.
    // Only relay 3 has a name, so its message shows one and relay 1's does not.
    WriteWholeFile(settings, "[Serial]\nCom=" + boardLink.string() +
                                 "\nBaudRate=9600\n\n[Output]\nValue=16\n\n[Names]\n3=Pump\n");
    // Private propagation keeps mounts made in the new namespace out of the machine's own tree.
    // What follows "--" is the command line of the program under test.
    ChildProcess service(ChildProcess::Options{
        .command = {"/usr/bin/unshare", "-m", "--propagation", "private", "/usr/bin/python3",
                    TOLVIK_JOURNAL_SOCKET, records.string(), "--", program.string(), "serve"},
        .environment = Environment(),
        .output = folder / "service.log"});
    // The replay takes entries 0 to 7 of the board's log, which is why later waits count from 8.
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(16)); }))
        << board->Log() << ReadWholeFile(folder / "service.log");
    // The bus name is looked up next, so the service must already answer there.
    ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; }));
    const std::string panel = "org.tolvik.Panel.instance";
    const CommandResult names =
        RunCommand({"/usr/bin/busctl", "--user", "list", "--no-legend"}, Environment());
    // The match holds iterators into names.output, so that result has to stay a named object for
    // as long as found is used.
    const std::smatch found = [&] {
        std::smatch match;
        std::regex_search(names.output, match, std::regex("org\\.tolvik\\.Panel\\.instance\\d+"));
        return match;
    }();
    ASSERT_FALSE(found.empty()) << names.output;
    // Calling through busctl rather than the program's own command line gives this record a
    // different caller from the pulse's.
    const CommandResult on = RunCommand({"/usr/bin/busctl", "--user", "call", found.str(),
                                         "/org/tolvik/Panel", "org.tolvik.Panel1", "On", "u", "3"},
                                        Environment());
    ASSERT_EQ(on.status, 0) << on.errors;
    // The pulse's end may not have reached the board yet, so this wait asks only for the first two
    // commands. The next one waits for R1=0s as well.
    const PanelCall pulse = Call({"pulse", "1", "100ms"}, [&] {
        return ReceivedFirstSince(8, {"R3=1s", "R1=1s"});
    });
    ASSERT_TRUE(pulse.Done()) << Shown(pulse);
    ASSERT_TRUE(PollUntil([&] {
        return ReceivedSince(8, {"R3=1s", "R1=1s", "R1=0s"});
    })) << board->Log();
    // A command can reach the board before its record is in the file, hence the wait. The count is
    // checked again after the stop, so a fifth record written late fails the test too.
    ASSERT_TRUE(PollUntil([&] { return ReadRecords(records).size() >= 4; }))
        << ReadWholeFile(records);
    service.Stop();

    const std::vector<Record> all = ReadRecords(records);
    ASSERT_EQ(all.size(), 4u) << ReadWholeFile(records);
    const std::string port = boardLink.string();
    // No caller field is listed here, so the replay's record must not carry one.
    EXPECT_EQ(Ours(all[0]),
              (Record{{"MESSAGE", "Replay to " + port + ": relays 16 (bit n-1 is relay n) sent"},
                      {"TOLVIK_RELAY", "all"},
                      {"TOLVIK_STATE", ""},
                      {"TOLVIK_SOURCE", "replay"},
                      {"TOLVIK_PORT", port},
                      {"TOLVIK_VALUE", "16"}}));
    // The callers as the bus reports them: busctl, then the command line.
    for (const auto& [index, process] : {std::pair{1, "busctl"}, std::pair{2, "tolvik"}}) {
        SCOPED_TRACE(process);
        const Record& record = all.at(static_cast<std::size_t>(index));
        // A missing pid becomes "none", which passes the check against "0" but then fails the one
        // on the message unless that says "none" too. The pid is not known beforehand, so the
        // message is compared with the record's own field.
        const std::string pid =
            record.count("TOLVIK_CALLER_PID") ? record.at("TOLVIK_CALLER_PID") : "none";
        EXPECT_NE(pid, "0");
        EXPECT_EQ(record.count("TOLVIK_CALLER_COMM") ? record.at("TOLVIK_CALLER_COMM") : "",
                  process);
        const std::string message =
            index == 1 ? "Relay 3 (Pump) on: bus call from busctl, pid " + pid
                       : "Relay 1 on for 100 ms (pulse): bus call from tolvik, pid " + pid;
        EXPECT_EQ(record.count("MESSAGE") ? record.at("MESSAGE") : "", message);
        EXPECT_EQ(record.at("TOLVIK_RELAY"), index == 1 ? "3" : "1");
        EXPECT_EQ(record.at("TOLVIK_STATE"), "on");
        EXPECT_EQ(record.at("TOLVIK_SOURCE"), "bus");
        EXPECT_EQ(record.at("TOLVIK_PORT"), port);
    }
    // Value 20 is 16 for relay 5 plus 4 for relay 3, with relay 1's bit gone again; during the
    // pulse it would be 21. The end of a pulse has no caller fields.
    EXPECT_EQ(Ours(all[3]), (Record{{"MESSAGE", "Relay 1 off: pulse returned"},
                                    {"TOLVIK_RELAY", "1"},
                                    {"TOLVIK_STATE", "off"},
                                    {"TOLVIK_SOURCE", "pulse"},
                                    {"TOLVIK_PORT", port},
                                    {"TOLVIK_VALUE", "20"}}));
}

// A journald that stopped leaves its socket behind with nobody listening: the records go to
// stderr instead, said once, and a relay name's control characters come out escaped there as
// `tolvik status` shows them.
TEST_F(SwitchingLogTest, ARefusingJournalSendsTheRecordsToStandardErrorSaidOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a journal socket of the test's own needs a private mount namespace, "
                        "which only root may make here";
    // The name holds an escape sequence that clears a terminal, then a carriage return, a vertical
    // tab and a form feed, with letters between them so that each escape can be told apart.
    WriteWholeFile(settings, "[Serial]\nCom=" + boardLink.string() +
                                 "\nBaudRate=9600\n\n[Output]\nValue=16\n\n[Names]\n"
                                 "3=Pu\x1b[2Jmp\rA\vB\fC\n");
    const std::filesystem::path log = folder / "service.log";
    ChildProcess service(ChildProcess::Options{
        .command = {"/usr/bin/unshare", "-m", "--propagation", "private", "/usr/bin/python3",
                    TOLVIK_JOURNAL_SOCKET, "--refusing", "--", program.string(), "serve"},
        .environment = Environment(),
        .output = log});
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(16)); }))
        << board->Log() << ReadWholeFile(log);
    // On the bus:
    ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; })) << ReadWholeFile(log);
    const PanelCall switched = Call({"on", "3"}, [&] { return ReceivedFirstSince(8, {"R3=1s"}); });
    ASSERT_TRUE(switched.Done()) << Shown(switched);
    // Still counted from entry 8, so the earlier R3=1s is part of what is expected.
    const PanelCall off = Call({"off", "3"}, [&] {
        return ReceivedFirstSince(8, {"R3=1s", "R3=0s"});
    });
    ASSERT_TRUE(off.Done()) << Shown(off);
    const std::string shown = "Relay 3 (Pu\\x1b[2Jmp\\x0dA\\x0bB\\x0cC) ";
    // The off line is the last one this test causes, so the lines for the replay and for switching
    // on are looked up only after it has shown.
    EXPECT_TRUE(PollUntil([&] {
        return ReadWholeFile(log).find(shown + "off: bus call from tolvik, pid ") !=
               std::string::npos;
    })) << ReadWholeFile(log);
    service.Stop();

    const std::string written = ReadWholeFile(log);
    EXPECT_NE(written.find("Replay to " + boardLink.string()), std::string::npos) << written;
    EXPECT_NE(written.find(shown + "on: bus call from tolvik, pid "), std::string::npos) << written;
    const std::string note = "The journal refuses the switching log's records";
    EXPECT_NE(written.find(note), std::string::npos) << written;
    // The first and the last occurrence being the same means there is exactly one. The check
    // before is needed, since two failed searches would also be equal.
    EXPECT_EQ(written.find(note), written.rfind(note)) << written;
    // The whole log is searched, not just the relay's lines. The cast prints the character's
    // number instead of sending the raw control character to the test's output.
    for (const char raw : {'\x1b', '\r', '\v', '\f'})
        EXPECT_EQ(written.find(raw), std::string::npos) << static_cast<int>(raw) << written;
}

// Without a journal the same line goes to stderr, under the relays category.
TEST_F(SwitchingLogTest, WithoutAJournalTheLineGoesToStandardError) {
    if (std::filesystem::exists("/run/systemd/journal/socket"))
        GTEST_SKIP() << "this machine has a journal; the records go there";
    const std::filesystem::path log = folder / "service.log";
    // No settings are written here, so the replay of 16 rests on what the fixture provides. It
    // leaves relay 5 on, which gives the off command below something to change.
    ChildProcess service(ChildProcess::Options{
        .command = {program.string(), "serve"}, .environment = Environment(), .output = log});
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(16)); })) << board->Log();
    ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; })); // on the bus
    const PanelCall switched = Call({"off", "5"}, [&] { return ReceivedFirstSince(8, {"R5=0s"}); });
    ASSERT_TRUE(switched.Done()) << Shown(switched);
    const std::string line = "Relay 5 off: bus call from tolvik, pid ";
    EXPECT_TRUE(PollUntil([&] { return ReadWholeFile(log).find(line) != std::string::npos; }))
        << ReadWholeFile(log);
    EXPECT_NE(ReadWholeFile(log).find("Replay to " + boardLink.string()), std::string::npos)
        << ReadWholeFile(log);
    service.Stop();
}

} // namespace
