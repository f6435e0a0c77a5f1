// SPDX-License-Identifier: MIT
// How the command line and the panel tell a bus that answers from one that does not, and a
// panel from a process that only claims to be one: real buses and real processes.
#include "app/cli/PanelIdentity.h"
#include "app/session/BusProbe.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tolvik;
using tolvik::testing::ChildProcess;
using tolvik::testing::PrivateBus;
using tolvik::testing::TempFolder;

namespace {

namespace fs = std::filesystem;

// For the bus that never answers; one that does gets the full limit, so a busy machine cannot
// make it look silent.
constexpr std::chrono::milliseconds ShortLimit{300};

TEST(BusProbeTest, ABusThatTakesConnectionsButNeverAnswersIsToldApart) {
    const TempFolder folder;
    PrivateBus bus(folder.path());
    const std::string absent = "unix:path=" + (folder / "absent").string();
    struct Case {
        const char* what;
        std::string address;
        bool answers;
        const char* why;
    };
    const Case answering[] = {
        {"a running bus", bus.Address(), true, ""},
        {"the second of two addresses", absent + ";" + bus.Address(), true, ""},
        {"no socket there", absent, false, "No such file or directory"},
        {"an empty address", "", false, "the address is empty"},
        {"a kind that is not checked", "tcp:host=127.0.0.1,port=1", true, ""},
    };
    for (const Case& c : answering) {
        const BusProbe probe = BusProbe::Check(c.address);
        EXPECT_EQ(probe.answers, c.answers) << c.what;
        EXPECT_EQ(probe.why, c.why) << c.what;
    }

    bus.Signal(SIGSTOP);
    const BusProbe stopped = BusProbe::Check(bus.Address(), ShortLimit);
    EXPECT_FALSE(stopped.answers);
    EXPECT_EQ(stopped.why, "it accepts connections but did not answer within 300 ms");
    bus.Signal(SIGCONT);
    EXPECT_TRUE(BusProbe::Check(bus.Address()).answers);
}

TEST(PanelIdentityTest, TheNameCarriesAPidAndThePidRunsATolvik) {
    const std::pair<QString, std::optional<uint>> names[] = {
        {"org.tolvik.Panel.instance4242", 4242u},
        {"org.tolvik.Panel.instance1", 1u},
        {"org.tolvik.Panel.instance", std::nullopt},
        {"org.tolvik.Panel.instance042", std::nullopt},
        {"org.tolvik.Panel.instance42x", std::nullopt},
        {"org.tolvik.Panel.instance99999999999", std::nullopt},
        {"org.tolvik.Panel.instance-1", std::nullopt},
        {"org.tolvik.Panel1", std::nullopt},
    };
    for (const auto& [name, pid] : names)
        EXPECT_EQ(PanelIdentity::PidInName(name), pid) << name.toStdString();

    const TempFolder folder;
    fs::copy_file("/bin/sleep", folder / "tolvik");
    ChildProcess namedTolvik({.command = {(folder / "tolvik").string(), "30"}});
    ChildProcess other({.command = {"/bin/sleep", "30"}});
    const auto pid = [](const ChildProcess& child) { return static_cast<uint>(child.Pid()); };

    EXPECT_EQ(PanelIdentity::TolvikProgramOf(pid(namedTolvik)), folder / "tolvik");
    EXPECT_EQ(PanelIdentity::SettingsFileOf(folder / "tolvik"), folder / "TOLVIK.ini");
    EXPECT_EQ(PanelIdentity::TolvikProgramOf(pid(other)), std::nullopt);
    // This very program, whatever its name: the same file.
    EXPECT_EQ(PanelIdentity::TolvikProgramOf(static_cast<uint>(::getpid())),
              fs::read_symlink("/proc/self/exe"));
    other.Kill();
    EXPECT_EQ(PanelIdentity::TolvikProgramOf(pid(other)), std::nullopt);
}

} // namespace
