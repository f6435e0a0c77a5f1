// SPDX-License-Identifier: MIT
#include "app/bus/SecondStart.h"

#include "app/bus/BusNames.h"
#include "app/bus/SessionBus.h"
#include "app/cli/RunningPanels.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdio>

namespace tolvik {

namespace {

// The running panel may have just started: it joins the bus right after its window shows.
constexpr int AnswerWaitMs = 5000;
constexpr int RetryMs = 100;

int Say(const QString& text) {
    std::fputs((QStringLiteral("tolvik: ") + text + QLatin1Char('\n')).toLocal8Bit().constData(),
               stderr);
    return 0;
}

} // namespace

int RaiseRunningPanel(int argc, char* argv[], const std::filesystem::path& settingsFile) {
    SessionBus::QuietQtDiagnostics();
    QCoreApplication application(argc, argv);
    const QString file = QString::fromStdString(settingsFile.string());
    const QString running = QStringLiteral("a panel is already running on %1").arg(file);
    if (SessionBus::Address().isEmpty())
        return Say(running + QStringLiteral("; no session bus to bring it to the front"));
    const SessionBus session(QStringLiteral("tolvik-second-start"));
    const QDBusConnection& bus = session.Connection();
    if (!bus.isConnected())
        return Say(running + QStringLiteral("; the session bus refused: ") +
                   bus.lastError().message());

    const QDeadlineTimer deadline(AnswerWaitMs);
    do {
        for (const RunningPanel& panel : FindRunningPanels(bus)) {
            if (!panel.answering || panel.settingsFile != file)
                continue;
            const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
                panel.service, QString::fromLatin1(bus::ObjectPath),
                QString::fromLatin1(bus::Interface), QStringLiteral("Raise")));
            if (reply.type() != QDBusMessage::ErrorMessage)
                return 0;
        }
        QThread::msleep(RetryMs);
    } while (!deadline.hasExpired());
    return Say(running + QStringLiteral(", but it did not answer on the session bus"));
}

} // namespace tolvik
