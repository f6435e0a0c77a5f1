// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace tolvik {

// Text from a settings file, shown on a terminal or written to stderr (the command line's
// reports, the switching log without a journal): control characters (C0, DEL, C1) and the
// characters that reorder or hide text (bidirectional controls, line separators) become
// visible escapes such as \x1b and \u{202e}, so a name cannot move the cursor, colour the
// terminal or disguise what follows it.
QString TerminalSafe(const QString& text);

} // namespace tolvik
