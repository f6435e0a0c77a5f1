// SPDX-License-Identifier: MIT
#include "app/window/WindowMain.h"

#include "app/Version.h"
#include "app/bus/SecondStart.h"
#include "app/host/BoardOption.h"
#include "app/host/PanelHost.h"
#include "app/log/LogCategories.h"
#include "app/report/FailureReport.h"
#include "app/window/DisplayCheck.h"
#include "app/window/ErrorBox.h"
#include "app/window/PortList.h"
#include "app/window/Unit1.h"

#include <QApplication>
#include <cstdio>
#include <optional>
#include <variant>

namespace {

// The window's start: a second start raises the running window, and no window starts
// without a display.
std::variant<tolvik::PanelStart, int> PrepareWindowStart(int argc, char* argv[],
                                                         const std::string& board) {
    tolvik::StartRules rules;
    rules.mode = tolvik::PanelLock::Mode::Window;
    rules.board = board;
    rules.whenHeld = [&](const std::filesystem::path& settingsFile, tolvik::PanelLock& lock) {
        return tolvik::RaiseRunningPanel(argc, argv, settingsFile, lock);
    };
    rules.refuse = [](const std::string& line) {
        std::fprintf(stderr, "tolvik: TOLVIK %s\n", line.c_str());
    };
    rules.beforeBus = []() -> std::optional<int> {
        if (const auto reason = tolvik::NoDisplayReason()) {
            std::fprintf(stderr, "%s\n", reason->c_str());
            return 1;
        }
        return std::nullopt;
    };
    return tolvik::PrepareStart(rules);
}

int RunWindow(int argc, char* argv[], const std::string& board) {
    std::variant<tolvik::PanelStart, int> start = PrepareWindowStart(argc, argv, board);
    if (const int* status = std::get_if<int>(&start))
        return *status;
    QCoreApplication::setApplicationName(QStringLiteral("tolvik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tolvik::Version));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvik"));
    std::optional<tolvik::DisplayStartGuard> guard(std::in_place);
    QApplication application(argc, argv);
    guard.reset();
    tolvik::SetReportSink(tolvik::ShowErrorBox);

    tolvik::PanelHost::Faces faces;
    faces.report = [](const std::string& message) {
        tolvik::ReportFailure(QString::fromLocal8Bit(message.c_str()));
    };
    // Declared before the window, so it outlives it: the window is one face of its panel.
    tolvik::PanelHost host(std::get<tolvik::PanelStart>(std::move(start)), std::move(faces));
    tolvik::TForm1 Form1(host.Core(), tolvik::SystemPortList());
    host.WhenRaised([&Form1] { Form1.BringToFront(); });
    Form1.show();
    // Once the window is up: the bus, and the broker when [Mqtt] names one.
    host.JoinFaces();
    const int status = application.exec();
    host.WhenRaised({}); // the window goes before the bus face
    return status;
}

} // namespace

extern "C" int tolvik_window_main(int argc, char* argv[]) {
    // The library carries its own copy of the plain-C++ layers, whose log needs its own route.
    tolvik::RouteCoreLog();
    // The program checked the arguments: nothing but a good --board NAME, if anything.
    const tolvik::BoardOption option = tolvik::TakeBoardOption(argc, argv, 1);
    if (!option.problem.empty() || !option.rest.empty()) {
        std::fprintf(stderr, "tolvik: %s (see tolvik --help)\n",
                     option.problem.empty() ? "the window takes only --board NAME"
                                            : option.problem.c_str());
        return 2;
    }
    return RunWindow(argc, argv, option.board);
}
