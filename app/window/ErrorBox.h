// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace tolvik {

// The window's report sink: a modal error box with one OK button.
void ShowErrorBox(const QString& caption, const QString& text);

} // namespace tolvik
