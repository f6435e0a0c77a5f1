// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>

namespace tolvik {

// Text from outside the program (relay names, paths, device and process names, the system's
// messages) as the window shows it: control characters and the bidirectional overrides and
// isolates (U+202A..U+202E, U+2066..U+2069) written out as \xNN or \uNNNN, so none of them can
// move, hide or reorder what is around it.
QString Printable(const QString& text);
QString Printable(const std::string& utf8);

// A tooltip that shows text exactly as it is. Qt treats a tooltip that looks like markup as
// rich text, which may draw it, or load an image it names; such text goes escaped inside a
// paragraph that keeps its line breaks and blanks.
QString PlainToolTip(const QString& text);

} // namespace tolvik
