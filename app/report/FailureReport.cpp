// SPDX-License-Identifier: MIT
#include "app/report/FailureReport.h"

#include "app/log/LogCategories.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tolvik {

namespace {

ReportSink& CurrentSink() {
    // Without a face that shows reports, the log line ReportFailure writes is the report.
    static ReportSink sink = [](const QString&, const QString&) {};
    return sink;
}

bool reportShowing = false;

} // namespace

QString ApplicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size()
                                                     : name.indexOf(QLatin1Char('.')));
    return name.left(1) + name.mid(1).toLower();
}

QString ReportText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

ReportSink SetReportSink(ReportSink sink) {
    return std::exchange(CurrentSink(), std::move(sink));
}

void ReportFailure(const QString& message) {
    qCWarning(lcWindow).noquote() << message;
    if (reportShowing)
        return;
    reportShowing = true;
    try {
        CurrentSink()(ApplicationTitle(QCoreApplication::applicationFilePath()),
                      ReportText(message));
    } catch (...) {
        // A report that cannot be shown must not take the program down.
        qCWarning(lcWindow) << "the failure above could not be shown";
    }
    reportShowing = false;
}

} // namespace tolvik
