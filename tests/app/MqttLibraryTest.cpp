// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttClient.h"
#include "app/process/LateLibrary.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

using namespace tolvik;

namespace {

// Checks that LateLibrary finds functions in a library loaded at run time and names what is
// missing, and that MqttClient turns a missing library into an Off report and a refused Publish()
// instead of a crash.
TEST(LateLibraryTest, FindsAFunctionOfALibraryThatIsThere) {
    LateLibrary library("libc.so.6");
    ASSERT_TRUE(library.Loaded()) << library.Failure();
    const auto getProcessId = library.Find<pid_t (*)()>("getpid");
    ASSERT_NE(getProcessId, nullptr) << library.Failure();
    EXPECT_EQ(getProcessId(), ::getpid());
}

TEST(LateLibraryTest, SaysWhichLibraryOrFunctionIsMissing) {
    LateLibrary absent("libtolvik-absent.so.1");
    EXPECT_FALSE(absent.Loaded());
    EXPECT_NE(absent.Failure().find("libtolvik-absent.so.1"), std::string::npos)
        << absent.Failure();
    // getpid exists in this process, yet a library that was not loaded must give null and not find
    // it elsewhere.
    EXPECT_EQ(absent.Find<void (*)()>("getpid"), nullptr);

    // Loaded this time, so the failure has to name the function and not the library.
    LateLibrary c("libc.so.6");
    EXPECT_EQ(c.Find<void (*)()>("tolvik_no_such_function"), nullptr);
    EXPECT_NE(c.Failure().find("tolvik_no_such_function"), std::string::npos) << c.Failure();
}

// A panel whose MQTT library is not installed runs on without MQTT, and says what to install.
TEST(MqttClientTest, WithoutItsLibraryReportsWhatToInstall) {
    MqttClient::Options options;
    options.host = "127.0.0.1";
    options.port = 1;
    options.clientId = "tolvik-test";
    options.library = "libtolvik-absent.so.1";
    MqttClient client(options);
    QSignalSpy off(&client, &MqttClient::Off);
    // The spy is attached after construction, so Off must come later through the event loop.
    // wait() returns as soon as it arrives, after 2000 ms at the latest.
    ASSERT_TRUE(off.wait(2000));
    const QString why = off.at(0).at(0).toString();
    EXPECT_TRUE(why.contains(QLatin1String("libtolvik-absent.so.1"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QLatin1String("install the package libmosquitto1")))
        << why.toStdString();
    EXPECT_FALSE(client.Publish("tolvik/test/link", "open", true));
}

} // namespace
