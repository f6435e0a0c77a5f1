// SPDX-License-Identifier: MIT
#pragma once

#include <QKeySequence>

namespace tolvik {

// A shortcut in the panel's numbering: the key code (F1 is 112) plus 8192 for Shift
// and 16384 for Ctrl.
QKeySequence ShortCutToKeySequence(int shortCut);

} // namespace tolvik
