// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <ostream>

// GoogleTest shows a QString as its text, not as an array of UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
