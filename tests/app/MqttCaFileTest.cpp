// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttClient.h"
#include "tests/support/CaseName.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QSignalSpy>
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

// Gives MqttClient a CA file it cannot use and checks that it reports Off with the reason, refuses
// to publish and sends nothing to the broker's port. Each CaCase prepares the file in the
// fixture's folder; the client then runs in a forked child, while the listener belongs to the
// parent, which reads what arrived once the child is done. The steps depend on this order: file,
// folder mode, listener, child, check.
const std::string Password = "pa55-w0rd-for-the-test";

struct CaCase {
    const char* name;
    // Makes the CA file at the path, as the case needs it.
    std::function<void(const std::filesystem::path&)> make;
    std::string reasonPart; // after "CA file <path> "
    // Set where the case rests on permission bits, which root is not bound by.
    bool withoutRoot = false;
};

void PrintTo(const CaCase& c, std::ostream* out) {
    *out << c.name;
}

class MqttCaFileTest : public ::testing::TestWithParam<CaCase> {
protected:
    TempFolder folder;
    // Built from `folder`, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::filesystem::path caFile = folder / "ca.pem";
};

// With a CA file named, TLS is set up or there is no connection at all: never the user name
// and password in clear to whoever listens on the broker's port.
TEST_P(MqttCaFileTest, ACaFileThatCannotBeUsedSendsNothingAndSaysWhy) {
    const CaCase& c = GetParam();
    c.make(caFile);
    // Lets the child into the folder after it has given up root. Otherwise it would be denied at
    // the folder, and the unreadable file would prove nothing about its own mode.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const LoopbackListener listener;
    const auto outcome = ForkedChild::Run(
        [&] {
            ::alarm(20); // the library's own open of a pipe would never return
            MqttClient::Options options;
            options.host = "127.0.0.1";
            options.port = listener.Port();
            options.clientId = "tolvik-test";
            options.user = "panel";
            options.password = Password;
            options.caFile = caFile;
            options.willTopic = "lab/bench1/availability";
            options.subscription = "lab/bench1/relay/+/set";
            MqttClient client(options);
            // The spy can be attached only once the client exists, so the test relies on Off being
            // posted by the constructor and not emitted inside it. sendPostedEvents() delivers it
            // without a running event loop.
            QSignalSpy off(&client, &MqttClient::Off);
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(off.size(), 1);
            const std::string why = off.at(0).at(0).toString().toStdString();
            // rfind() with position 0 can match at the start alone, so this asks whether the
            // reason begins with the text.
            EXPECT_EQ(why.rfind("CA file " + caFile.string() + " " + c.reasonPart, 0), 0u) << why;
            EXPECT_NE(why.find("set CaFile in [Mqtt]"), std::string::npos) << why;
            EXPECT_FALSE(client.Publish("lab/bench1/link", "open", true));
        },
        {.withoutRoot = c.withoutRoot});
    if (outcome == ForkedChild::Outcome::CannotDropRoot)
        GTEST_SKIP() << "root could not be given up";
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
    const std::string received = listener.Received();
    EXPECT_EQ(received, "") << "sent in clear";
    EXPECT_EQ(received.find(Password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MqttCaFileTest,
    ::testing::Values(
        CaCase{"Missing", [](const auto&) {}, "cannot be read: No such file or directory"},
        CaCase{"Unreadable",
               [](const std::filesystem::path& file) {
                   // The first line of a PEM file is enough, since the case must fail on reading.
                   // Mode 0600 leaves the file to its owner, and the child is a different user
                   // when the test was started as root.
                   WriteWholeFile(file, "-----BEGIN CERTIFICATE-----\n");
                   ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
               },
               "cannot be read: Permission denied", true},
        CaCase{"PipeWithoutWriter",
               [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
               "is not a regular file"},
        CaCase{"Folder", [](const auto& file) { std::filesystem::create_directory(file); },
               "is not a regular file"},
        CaCase{"NoCertificate", [](const auto& file) { WriteWholeFile(file, "not a CA\n"); },
               "holds no PEM certificate"}),
    CaseName());

} // namespace
