// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace tolvik {

// "tolvik" for /opt/x/tolvik, "Tolvik" for TOLVIK.exe: the file name up to its first dot,
// first character as it is, the rest in lower case.
QString ApplicationTitle(const QString& executablePath);
// The failure's message, with a period added when its last character sorts after ".".
QString ReportText(const QString& message);

// Shows one report; the default shows nothing beyond the log line every report gets. The
// window installs its error box (ShowErrorBox), the service its stderr line.
using ReportSink = std::function<void(const QString& caption, const QString& text)>;
// Replaces the sink (tests record instead of blocking on a box); returns the old one.
ReportSink SetReportSink(ReportSink sink);

// The one place failures are shown. While a report is on screen, further ones are dropped,
// so a failure that repeats every second does not stack boxes.
void ReportFailure(const QString& message);

// Runs an event handler; a failure ends it and is reported, as Qt carries no exception
// through its event loop. Returns whether the handler completed.
template <typename Handler> bool RunReported(Handler&& handler) noexcept {
    try {
        handler();
        return true;
    } catch (const std::exception& failure) {
        ReportFailure(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ReportFailure(QStringLiteral("Unknown failure"));
    }
    return false;
}

namespace detail {

// A slot with exactly the handler's parameters, so Qt passes it as many of the signal's
// arguments as it takes, and the handler runs reported.
template <typename Handler, typename Result, typename Class, typename... Args>
auto ReportedSlot(Handler handler, Result (Class::*)(Args...) const) {
    return [handler = std::move(handler)](Args... arguments) {
        RunReported([&] { handler(std::forward<Args>(arguments)...); });
    };
}

} // namespace detail

// Connects a signal to a handler (a lambda) that always runs through RunReported, so no
// connection can let a failure reach the event loop.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection ConnectReported(const Sender* sender, Signal signal, const QObject* context,
                                        Handler handler) {
    return QObject::connect(sender, signal, context,
                            detail::ReportedSlot(std::move(handler), &Handler::operator()));
}

} // namespace tolvik
