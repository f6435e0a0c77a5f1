// SPDX-License-Identifier: MIT
#include "app/Version.h"
#include "app/bus/BusPresence.h"
#include "app/bus/SecondStart.h"
#include "app/cli/CommandLine.h"
#include "app/control/TerminationSignals.h"
#include "app/log/LogCategories.h"
#include "app/mqtt/MqttBridge.h"
#include "app/serve/Service.h"
#include "app/window/DisplayCheck.h"
#include "app/window/FailureReport.h"
#include "app/window/PortList.h"
#include "app/window/Unit1.h"
#include "link/TComPort.h"
#include "settings/PanelLock.h"
#include "settings/SettingsFilePath.h"
#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniFile.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

int main(int argc, char* argv[]) {
    // Every face writes to stderr, and the panels to sockets too: a reader that went away (a
    // `| logger` that ended) loses those lines, and must not end a panel in the middle of a
    // pulse. Writes then fail with EPIPE, which each writer takes as a lost line.
    std::signal(SIGPIPE, SIG_IGN);
    tolvik::RouteCoreLog();
    // The panel without a window; any other argument is a command for a running panel.
    if (argc > 1 && std::string_view(argv[1]) == "serve")
        return tolvik::RunService(argc, argv);
    if (argc > 1)
        return tolvik::RunCommandLine(argc, argv);

    const tolvik::SettingsFileChoice settingsChoice = tolvik::ChooseSettingsFile();
    tolvik::PrepareSettingsFolder(settingsChoice); // the lock below needs the folder
    const std::filesystem::path settingsFile = settingsChoice.path;
    tolvik::PanelLock lock(settingsFile, tolvik::PanelLock::Mode::Window);
    if (lock.State() == tolvik::PanelLock::Outcome::HeldElsewhere)
        if (const std::optional<int> status =
                tolvik::RaiseRunningPanel(argc, argv, settingsFile, lock))
            return *status;
    if (lock.State() == tolvik::PanelLock::Outcome::Unavailable) {
        std::fprintf(stderr,
                     "tolvik: TOLVIK does not start for %s without its one-panel lock: %s.\n",
                     settingsFile.c_str(), lock.Problem().c_str());
        return 1;
    }
    // Only the panel that holds the lock may clear what killed writes of this file left, and it
    // does so before it reads the file.
    tolvik::RemoveLeftoverTemporaries(settingsFile);

    if (const auto reason = tolvik::NoDisplayReason()) {
        std::fprintf(stderr, "%s\n", reason->c_str());
        return 1;
    }
    // Before anything of Qt's can join the bus and wait on it.
    const QString busAddress = tolvik::BusPresence::CheckBeforeStart();
    QCoreApplication::setApplicationName(QStringLiteral("tolvik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tolvik::Version));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvik"));
    std::optional<tolvik::DisplayStartGuard> guard(std::in_place);
    QApplication application(argc, argv);
    guard.reset();
    const tolvik::TerminationSignals endings;
    tolvik::TForm1Parts parts;
    parts.ComPort = std::make_unique<tolvik::TComPort>();
    parts.Settings = std::make_unique<tolvik::IniFile>(settingsFile);
    parts.SettingsFile = settingsFile;
    parts.SettingsFileReason = settingsChoice.reason;
    parts.Ports = tolvik::SystemPortList();
    tolvik::TForm1 Form1(std::move(parts));
    Form1.show();

    // Joins the bus once the window is up; declared after the application and the window, so
    // it goes before them.
    tolvik::BusPresence presence(Form1.Remote(), settingsFile, busAddress);
    // Only when [Mqtt] names a broker; goes before the window, saying "offline" first.
    const std::unique_ptr<tolvik::MqttBridge> mqtt =
        tolvik::MqttBridgeFor(Form1.Remote(), settingsFile);
    return application.exec();
}
