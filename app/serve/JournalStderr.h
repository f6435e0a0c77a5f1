// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tolvik {

// The syslog priorities the journal reads from a "<N>" at the start of a line.
enum class LinePriority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// Whether stderr is the stream systemd connected to the journal: JOURNAL_STREAM names its
// device and inode, so a stderr redirected elsewhere by the unit or a shell is not taken for it.
bool StderrIsJournal();

// The line as written to stderr: with its "<N>" priority when `journal`, as it is otherwise.
std::string WithPriority(LinePriority priority, std::string_view line, bool journal);

// Qt's messages (the logging categories) to stderr with their priorities, for a service whose
// stderr is the journal; does nothing otherwise.
void MarkQtMessagesForJournal();

} // namespace tolvik
