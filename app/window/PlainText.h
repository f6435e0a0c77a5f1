// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/PrintableText.h"

#include <QString>

namespace tolvik {

// A tooltip that shows text exactly as it is. Qt treats a tooltip that looks like markup as
// rich text, which may draw it, or load an image it names; such text goes escaped inside a
// paragraph that keeps its line breaks and blanks.
QString PlainToolTip(const QString& text);

} // namespace tolvik
