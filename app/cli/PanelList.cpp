// SPDX-License-Identifier: MIT
#include "app/cli/PanelList.h"

#include "app/text/SafeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvik {

namespace {

// Formats the running panels for output, as lines for a reader or as JSON for a script. Both forms
// take the link's state from LinkState, which tests answering first: a silent panel's linkOpen is
// still false by default and would otherwise read as "closed".
QString LinkState(const RunningPanel& panel) {
    if (!panel.answering)
        return QStringLiteral("not answering");
    return panel.linkOpen ? QStringLiteral("open") : QStringLiteral("closed");
}

} // namespace

QByteArray PanelList::Text(const QList<RunningPanel>& panels) {
    QString text;
    for (const RunningPanel& panel : panels) {
        // Only a known state gets the word "link" before it: "link open", but plain "not
        // answering".
        const QString link =
            panel.answering ? QStringLiteral("link ") + LinkState(panel) : LinkState(panel);
        const QString board = panel.board.isEmpty()
                                  ? QString()
                                  : QStringLiteral("board %1, ").arg(SafeText(panel.board));
        // The strings go into one arg() call because chained calls would also replace a marker
        // such as %3 inside a port or file name. The pid can go first on its own, as a number
        // brings in no marker.
        text += QStringLiteral("pid %1: %2%3, %4, settings %5\n")
                    .arg(panel.pid)
                    .arg(board, SafeText(panel.port), link, SafeText(panel.settingsFile));
    }
    return text.toUtf8();
}

QByteArray PanelList::Json(const QList<RunningPanel>& panels) {
    // The strings are not passed through SafeText here: the JSON writer escapes control characters
    // itself, and a script gets the exact values back.
    QJsonArray list;
    for (const RunningPanel& panel : panels)
        list.append(QJsonObject{{QStringLiteral("pid"), static_cast<qint64>(panel.pid)},
                                {QStringLiteral("board"), panel.board},
                                {QStringLiteral("port"), panel.port},
                                {QStringLiteral("settingsFile"), panel.settingsFile},
                                {QStringLiteral("link"), LinkState(panel)}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace tolvik
