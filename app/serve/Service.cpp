// SPDX-License-Identifier: MIT
#include "app/serve/Service.h"

#include "app/Version.h"
#include "app/bus/BusPresence.h"
#include "app/control/Panel.h"
#include "app/control/TerminationSignals.h"
#include "app/mqtt/MqttBridge.h"
#include "app/serve/JournalStderr.h"
#include "app/serve/ServiceManager.h"
#include "app/serve/ServiceStatus.h"
#include "app/window/FailureReport.h"
#include "link/TComPort.h"
#include "logging/ReportOnce.h"
#include "settings/PanelLock.h"
#include "settings/SettingsFilePath.h"
#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniFile.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace tolvik {

namespace {

// Under systemd each line carries its priority, so `journalctl -p err` finds the failures.
void PrintLine(const std::string& line, LinePriority priority = LinePriority::Error) {
    static const bool journal = StderrIsJournal();
    const std::string marked = WithPriority(priority, "tolvik serve: " + line, journal);
    std::fprintf(stderr, "%s\n", marked.c_str());
    std::fflush(stderr);
}

// Failures that no caller waits for go to stderr (the journal, under systemd). A failure that
// repeats every second, as a store while the file stays unwritable, is written once until it
// changes.
class ServiceReport {
public:
    void operator()(const std::string& message) {
        if (last_.IsNew(message))
            PrintLine(message);
    }

private:
    ReportOnce<std::string> last_;
};

} // namespace

int RunService(int argc, char* argv[]) {
    if (argc > 2) {
        PrintLine(std::string("takes no arguments, not \"") + argv[2] + "\"");
        return 2;
    }
    const SettingsFileChoice settingsChoice = ChooseSettingsFile();
    PrepareSettingsFolder(settingsChoice); // the lock below needs the folder
    const std::filesystem::path settingsFile = settingsChoice.path;
    const PanelLock lock(settingsFile, PanelLock::Mode::Service);
    if (lock.State() == PanelLock::Outcome::HeldElsewhere) {
        const std::optional<PanelLock::Holder> holder = lock.HeldBy();
        std::string who = "a panel";
        if (holder && holder->pid > 0)
            who = std::string(holder->mode == PanelLock::Mode::Service ? "a service" : "a window") +
                  " (pid " + std::to_string(holder->pid) + ")";
        PrintLine(who + " already runs for " + settingsFile.string() + "; this one does not start",
                  LinePriority::Notice);
        return 0;
    }
    if (lock.State() == PanelLock::Outcome::Unavailable) {
        PrintLine("does not start for " + settingsFile.string() +
                  " without its one-panel lock: " + lock.Problem() + ".");
        return 1;
    }
    // Only the panel that holds the lock may clear what killed writes of this file left.
    RemoveLeftoverTemporaries(settingsFile);

    // Before anything of Qt's can join the bus and wait on it.
    const QString busAddress = BusPresence::CheckBeforeStart();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Version));
    MarkQtMessagesForJournal();
    const ServiceManager manager;

    PanelParts parts;
    parts.link = std::make_unique<TComPort>();
    parts.settings = std::make_unique<IniFile>(settingsFile);
    parts.settingsFile = settingsFile;
    parts.settingsFileReason = settingsChoice.reason;
    parts.windowless = true;
    parts.report = ServiceReport{};
    auto panel = std::make_unique<Panel>(std::move(parts));
    try {
        panel->Load();
    } catch (const std::exception& failure) {
        // As the window does: said, and the panel runs on with what it has.
        PrintLine(failure.what());
    }

    // Failures of the bus face go where the service's other failures go: no box here.
    SetReportSink([](const QString&, const QString& text) { PrintLine(text.toStdString()); });
    // Declared after the application and the panel, so it goes first.
    auto bus = std::make_unique<BusPresence>(*panel, settingsFile, busAddress);
    auto mqtt = MqttBridgeFor(*panel, settingsFile);

    // systemd hears what the link does, once per change of what it would show.
    ReportOnce<std::string> shownStatus;
    const auto showStatus = [&] {
        const std::string status = ServiceStatusText(panel->State());
        if (shownStatus.IsNew(status))
            manager.Status(status);
    };
    QObject::connect(panel.get(), &Panel::Changed, &application, showStatus);
    // SIGHUP (`systemctl reload`): the settings file again, the relay states kept.
    const TerminationSignals endings([&] {
        manager.Reloading();
        try {
            panel->Reload();
            ReloadMqttBridge(mqtt, *panel, settingsFile);
            PrintLine("read " + settingsFile.string() + " again", LinePriority::Info);
        } catch (const std::exception& failure) {
            PrintLine(failure.what());
        } catch (...) {
            PrintLine("the settings file could not be read again");
        }
        showStatus();
        manager.Ready();
    });
    showStatus();
    // After the bus face's join, which waits for the loop too: the lock is held and the bus
    // joined when there is one, so from here on the panel serves.
    QTimer::singleShot(0, &application, [&] { manager.Ready(); });
    application.exec();
    manager.Stopping();
    // The faces first (MQTT says "offline"), then the panel, whose link closes and frees the
    // port.
    mqtt.reset();
    bus.reset();
    panel.reset();
    return 0;
}

} // namespace tolvik
