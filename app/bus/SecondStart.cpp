// SPDX-License-Identifier: MIT
#include "app/bus/SecondStart.h"

#include "app/log/LogCategories.h"
#include "app/session/BusNames.h"
#include "app/session/BusProbe.h"
#include "app/session/SessionBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdio>
#include <memory>

namespace tolvik {

namespace {

// The running panel may have just started: it joins the bus right after its window shows.
constexpr int AnswerWaitMs = 5000;
constexpr int RetryMs = 100;
// One call may not take the whole wait, so the lock is looked at again in between.
constexpr int CallLimitMs = 1000;

int Say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    return 0;
}

QString Running(const QString& file, const PanelLock::Holder& holder) {
    if (holder.pid == 0)
        return QStringLiteral("TOLVIK already runs for %1").arg(file);
    return QStringLiteral("TOLVIK already runs for %1 (pid %2)").arg(file).arg(holder.pid);
}

// Asks the window of the panel with this process id to come to the front; whether it did.
bool Raise(const QDBusConnection& bus, pid_t pid, int limitMs) {
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(
                     QString::fromLatin1(bus::ServicePrefix) + QString::number(pid),
                     QString::fromLatin1(bus::ObjectPath), QString::fromLatin1(bus::Interface),
                     QStringLiteral("Raise")),
                 QDBus::Block, limitMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    qCDebug(lcBus).noquote() << "raising panel" << pid << "failed:" << reply.errorMessage();
    return false;
}

} // namespace

std::optional<int> RaiseRunningPanel(int argc, char* argv[],
                                     const std::filesystem::path& settingsFile, PanelLock& lock) {
    SessionBus::QuietQtDiagnostics();
    std::optional<int> status;
    {
        QCoreApplication application(argc, argv);
        const QString file = QString::fromStdString(settingsFile.string());
        std::unique_ptr<SessionBus> session;
        bool busSilent = false;
        QString busProblem = QStringLiteral("no session bus to bring its window to the front");
        PanelLock::Holder holder;
        const QDeadlineTimer deadline(AnswerWaitMs);
        while (!status) {
            if (lock.TryTake())
                break;
            holder = lock.HeldBy().value_or(holder);
            if (holder.pid != 0 && holder.mode == PanelLock::Mode::Service) {
                status = Say(Running(file, holder) +
                             QStringLiteral(" as a service; this start leaves it alone."));
                break;
            }
            if (holder.pid != 0 && !session && !busSilent && !SessionBus::Address().isEmpty()) {
                // A bus that accepts connections but never answers would hold this start.
                const BusProbe probe = BusProbe::Check(SessionBus::Address().toStdString());
                if (probe.answers) {
                    session = std::make_unique<SessionBus>(QStringLiteral("tolvik-second-start"));
                    if (!session->IsConnected())
                        busProblem = QStringLiteral("the session bus refused: ") +
                                     session->Connection().lastError().message();
                } else {
                    busSilent = true;
                    busProblem = QStringLiteral("no session bus at %1: %2")
                                     .arg(SessionBus::Address(), QString::fromStdString(probe.why));
                }
            }
            // A live panel holds the lock and nothing can bring its window to the front: waiting
            // for it to end would only keep the user from the answer.
            const bool noBus = SessionBus::Address().isEmpty() || busSilent ||
                               (session && !session->IsConnected());
            if (holder.pid != 0 && noBus) {
                status = Say(QStringLiteral("tolvik: ") + Running(file, holder) +
                             QStringLiteral(", but ") + busProblem + QLatin1Char('.'));
                break;
            }
            const int left = static_cast<int>(deadline.remainingTime());
            if (holder.pid != 0 && session && session->IsConnected() &&
                Raise(session->Connection(), holder.pid,
                      std::max(1, std::min(left, CallLimitMs)))) {
                status = Say(Running(file, holder) + QStringLiteral("; its window was raised."));
                break;
            }
            if (deadline.hasExpired()) {
                if (session && session->IsConnected())
                    busProblem = QStringLiteral("it did not answer on the session bus within %1 s")
                                     .arg(AnswerWaitMs / 1000);
                status = Say(QStringLiteral("tolvik: ") + Running(file, holder) +
                             QStringLiteral(", but ") + busProblem + QLatin1Char('.'));
                break;
            }
            QThread::msleep(RetryMs);
        }
    }
    if (!status)
        qInstallMessageHandler(nullptr); // the panel runs after all, and logs as any panel
    return status;
}

} // namespace tolvik
