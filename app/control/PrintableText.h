// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>

namespace tolvik {

// Text from outside the program (relay names, paths, device and process names, the system's
// messages) as the panel shows it: control characters and the bidirectional overrides and
// isolates (U+202A..U+202E, U+2066..U+2069) written out as \xNN or \uNNNN, so none of them can
// move, hide or reorder what is around it.
QString Printable(const QString& text);
QString Printable(const std::string& utf8);

} // namespace tolvik
