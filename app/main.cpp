// SPDX-License-Identifier: MIT
#include "app/bus/PanelBus.h"
#include "app/bus/SecondStart.h"
#include "app/bus/SessionBus.h"
#include "app/cli/CommandLine.h"
#include "app/control/TerminationSignals.h"
#include "app/log/LogCategories.h"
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

int main(int argc, char* argv[]) {
    tolvik::RouteCoreLog();
    // Any argument is a command for a running panel; the panel itself takes none.
    if (argc > 1)
        return tolvik::RunCommandLine(argc, argv);

    const std::filesystem::path settingsFile = tolvik::SettingsFilePath();
    tolvik::PanelLock lock(settingsFile, tolvik::PanelLock::Mode::Window);
    if (lock.State() == tolvik::PanelLock::Outcome::HeldElsewhere)
        if (const std::optional<int> status =
                tolvik::RaiseRunningPanel(argc, argv, settingsFile, lock))
            return *status;
    // Only the panel that holds the lock may clear what killed writes of this file left, and it
    // does so before it reads the file.
    tolvik::RemoveLeftoverTemporaries(settingsFile);

    QApplication application(argc, argv);
    const tolvik::TerminationSignals endings;
    tolvik::TForm1Parts parts;
    parts.ComPort = std::make_unique<tolvik::TComPort>();
    parts.Settings = std::make_unique<tolvik::IniFile>(settingsFile);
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
