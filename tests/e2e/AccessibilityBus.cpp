// SPDX-License-Identifier: MIT
#include "tests/e2e/AccessibilityBus.h"

#include <stdexcept>
#include <sys/stat.h>

namespace tolvik::testing {

AccessibilityBus::AccessibilityBus(const std::filesystem::path& runtimeFolder,
                                   const std::string& display) {
    std::filesystem::create_directories(runtimeFolder);
    chmod(runtimeFolder.c_str(), 0700);
    // The same bus dbus-run-session starts, kept by us so that two programs share it. It
    // prints its address, then a line end, once it listens.
    const std::string runtime = "XDG_RUNTIME_DIR=" + runtimeFolder.string();
    sessionBus_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .command = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"},
        .environment = {runtime},
        .captureStdout = true});
    const std::optional<std::string> address = sessionBus_->NextLine(std::chrono::seconds(15));
    if (!address)
        throw std::runtime_error("dbus-daemon did not report its address in time");
    // With the display, the launcher also announces the accessibility bus on that screen.
    environment_ = {runtime, "DBUS_SESSION_BUS_ADDRESS=" + *address, display};
    launcher_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .command = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
        .environment = environment_});
}

AccessibilityBus::~AccessibilityBus() {
    launcher_->Stop();
    sessionBus_->Stop();
}

} // namespace tolvik::testing
