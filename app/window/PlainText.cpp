// SPDX-License-Identifier: MIT
#include "app/window/PlainText.h"

#include <QTextDocument>

namespace tolvik {

QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text; // shown as plain text already, and read as such by tests and tools
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace tolvik
