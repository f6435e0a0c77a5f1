// SPDX-License-Identifier: MIT
#include "app/Version.h"
#include "app/bus/PanelBus.h"
#include "app/bus/SecondStart.h"
#include "app/bus/SessionBus.h"
#include "app/cli/CommandLine.h"
#include "app/control/TerminationSignals.h"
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
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string_view>

int main(int argc, char* argv[]) {
    // The panel without a window; any other argument is a command for a running panel.
    if (argc > 1 && std::string_view(argv[1]) == "serve")
        return tolvik::RunService(argc, argv);
    if (argc > 1)
        return tolvik::RunCommandLine(argc, argv);

    const std::filesystem::path settingsFile = tolvik::SettingsFilePath();
    const tolvik::PanelLock lock(settingsFile.parent_path());
    if (lock.State() == tolvik::PanelLock::Outcome::HeldElsewhere)
        return tolvik::RaiseRunningPanel(argc, argv, settingsFile);
    // Only the panel that holds the lock may clear what killed writes of this file left, and it
    // does so before it reads the file.
    tolvik::RemoveLeftoverTemporaries(settingsFile);

    if (const auto reason = tolvik::NoDisplayReason()) {
        std::fprintf(stderr, "%s\n", reason->c_str());
        return 1;
    }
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
    parts.Ports = tolvik::SystemPortList();
    tolvik::TForm1 Form1(std::move(parts));
    Form1.show();

    // Joining the bus waits on it, so it comes after the window is up. Without a session
    // bus, or when it refuses, the panel runs as it always has and says nothing.
    // Declared after the application and the window, so both go before them.
    std::unique_ptr<tolvik::SessionBus> session;
    std::unique_ptr<tolvik::PanelBus> bus;
    QTimer::singleShot(0, &Form1, [&] {
        tolvik::RunReported([&] {
            session = std::make_unique<tolvik::SessionBus>(QStringLiteral("tolvik-panel"));
            auto published = std::make_unique<tolvik::PanelBus>(Form1.Remote(), settingsFile);
            if (published->Publish(session->Connection()))
                bus = std::move(published);
            else
                session.reset();
        });
    });
    return application.exec();
}
