// SPDX-License-Identifier: MIT
#include "app/serve/Service.h"

#include "app/Version.h"
#include "app/host/BoardOption.h"
#include "app/host/PanelHost.h"
#include "app/report/FailureReport.h"
#include "app/serve/JournalStderr.h"
#include "app/serve/ServiceManager.h"
#include "app/serve/ServiceStatus.h"
#include "app/text/SafeText.h"
#include "logging/ReportOnce.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tolvik {

namespace {

// What each line starts with: the board's name too where it has one, so that the lines of
// several boards' services read apart outside the journal as well.
std::string& LineStart() {
    static std::string start = "tolvik serve: ";
    return start;
}

// Under systemd each line carries its priority, so `journalctl -p err` finds the failures.
void PrintLine(const std::string& line, LinePriority priority = LinePriority::Error) {
    static const bool journal = StderrIsJournal();
    const std::string marked = WithPriority(priority, LineStart() + line, journal);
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
    const BoardOption option = TakeBoardOption(argc, argv, 2);
    if (!option.problem.empty()) {
        PrintLine(option.problem);
        return 2;
    }
    if (!option.rest.empty()) {
        std::string line = "takes no arguments but --board NAME, not \"";
        line += SafeUtf8(option.rest.front());
        line += "\"";
        PrintLine(line);
        return 2;
    }
    if (!option.board.empty()) {
        LineStart() = "tolvik serve ";
        LineStart().append(option.board).append(": ");
    }
    StartRules rules;
    rules.mode = PanelLock::Mode::Service;
    rules.board = option.board;
    rules.whenHeld = [](const std::filesystem::path& settingsFile,
                        PanelLock& lock) -> std::optional<int> {
        const std::optional<PanelLock::Holder> holder = lock.HeldBy();
        std::string who = "a panel";
        if (holder && holder->pid > 0)
            who = std::string(holder->mode == PanelLock::Mode::Service ? "a service" : "a window") +
                  " (pid " + std::to_string(holder->pid) + ")";
        PrintLine(who + " already runs for " + settingsFile.string() + "; this one does not start",
                  LinePriority::Notice);
        return 0;
    };
    rules.refuse = [](const std::string& line) { PrintLine(line); };
    std::variant<PanelStart, int> start = PrepareStart(rules);
    if (const int* status = std::get_if<int>(&start))
        return *status;

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Version));
    MarkQtMessagesForJournal();
    const ServiceManager manager;

    std::unique_ptr<PanelHost> host;
    // systemd hears what the link does, once per change of what it would show.
    ReportOnce<std::string> shownStatus;
    const auto showStatus = [&] {
        const std::string status = ServiceStatusText(host->Core().State());
        if (shownStatus.IsNew(status))
            manager.Status(status);
    };
    PanelHost::Faces faces;
    faces.windowless = true;
    faces.report = ServiceReport{};
    // SIGHUP (`systemctl reload`): the settings file again, the relay states kept.
    faces.onHangUp = [&] {
        manager.Reloading();
        try {
            host->Reload();
            PrintLine("read " + host->SettingsFile().string() + " again", LinePriority::Info);
        } catch (const std::exception& failure) {
            PrintLine(failure.what());
        } catch (...) {
            PrintLine("the settings file could not be read again");
        }
        showStatus();
        manager.Ready();
    };
    host = std::make_unique<PanelHost>(std::get<PanelStart>(std::move(start)), std::move(faces));
    try {
        host->Core().Load();
    } catch (const std::exception& failure) {
        // As the window does: said, and the panel runs on with what it has.
        PrintLine(failure.what());
    }
    // Failures of the bus face go where the service's other failures go.
    SetReportSink([](const QString&, const QString& text) { PrintLine(text.toStdString()); });
    host->JoinFaces();
    QObject::connect(&host->Core(), &Panel::Changed, &application, showStatus);
    showStatus();
    // After the bus face's join, which waits for the loop too: the lock is held and the bus
    // joined when there is one, so from here on the panel serves.
    QTimer::singleShot(0, &application, [&] { manager.Ready(); });
    application.exec();
    manager.Stopping();
    host.reset();
    return 0;
}

} // namespace tolvik
