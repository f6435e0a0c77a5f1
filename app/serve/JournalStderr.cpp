// SPDX-License-Identifier: MIT
#include "app/serve/JournalStderr.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace tolvik {

namespace {

LinePriority PriorityOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return LinePriority::Debug;
    case QtInfoMsg:
        return LinePriority::Info;
    case QtWarningMsg:
        return LinePriority::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        // Both leave the switch for the return below, so a type outside the five named here is
        // marked as an error too.
        break;
    }
    return LinePriority::Error;
}

// Qt's message pattern is applied first and the priority added to the finished text, so "<N>"
// stands at the very start of the line. It passes true outright, since it is installed only once
// StderrIsJournal has said yes.
void ToJournal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string text = qFormatLogMessage(type, context, message).toStdString();
    const std::string line = WithPriority(PriorityOf(type), text, true);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // Both numbers must be read: "8:1234" gives device 8 and inode 1234, while "8" alone counts as
    // no journal.
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat status {};
    if (::fstat(2, &status) != 0)
        return false;
    return status.st_dev == device && status.st_ino == inode;
}

std::string WithPriority(LinePriority priority, std::string_view line, bool journal) {
    if (!journal)
        return std::string(line);
    // Every line of a message is a record of its own to the journal: each gets the priority.
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "<" + string.
    std::string prefix(1, '<');
    prefix += std::to_string(static_cast<int>(priority));
    prefix += '>';
    std::string marked = prefix;
    for (const char c : line) {
        marked += c;
        // As a warning, "a\nb" becomes "<4>a\n<4>b". The callers add the break that ends the whole
        // message afterwards, so no lone prefix follows it.
        if (c == '\n')
            marked += prefix;
    }
    return marked;
}

void MarkQtMessagesForJournal() {
    if (StderrIsJournal())
        qInstallMessageHandler(ToJournal);
}

} // namespace tolvik
