// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace tolvik {

// A tooltip that shows text exactly as it is. Qt treats a tooltip that looks like markup as
// rich text, which may draw it, or load an image it names; such text goes escaped inside a
// paragraph that keeps its line breaks and blanks. Outside text in it is passed through
// SafeText first (app/control/SafeText.h), as every face does.
QString PlainToolTip(const QString& text);

} // namespace tolvik
