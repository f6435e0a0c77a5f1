// SPDX-License-Identifier: MIT
#include "app/window/Caption.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace tolvik {

namespace {

constexpr const char* DesignedBox = "designedBox";
constexpr const char* DesignedText = "designedText";

void RememberDesign(QLabel& label) {
    if (label.property(DesignedBox).isValid())
        return;
    label.setProperty(DesignedBox, label.geometry());
    label.setProperty(DesignedText, label.text());
}

// The pixels the text covers, inked or advanced, with one to spare on each side for the
// antialiased edge of the outer glyphs.
int NeededWidth(const QFontMetrics& metrics, const QString& text) {
    const QRect ink = metrics.boundingRect(text);
    const int left = std::min(0, ink.left());
    const int right = std::max(metrics.horizontalAdvance(text), ink.right() + 1);
    return right - left + 2;
}

} // namespace

void FitCaption(QLabel& label, CaptionAnchor anchor) {
    RememberDesign(label);
    const QRect designed = label.property(DesignedBox).toRect();
    const int width = std::max(designed.width(), NeededWidth(label.fontMetrics(), label.text()));
    const int left = anchor == CaptionAnchor::Centre
                         ? designed.left() + (designed.width() - width) / 2
                         : designed.left();
    label.setAlignment((anchor == CaptionAnchor::Centre ? Qt::AlignHCenter : Qt::AlignLeft) |
                       Qt::AlignVCenter);
    label.setGeometry(left, designed.top(), width, designed.height());
}

void ShowCaptionText(QLabel& label, const QString& text, int widest, CaptionAnchor anchor) {
    RememberDesign(label);
    const QString whole = text.isEmpty() ? label.property(DesignedText).toString() : text;
    const QFontMetrics metrics = label.fontMetrics();
    QString shown = whole;
    for (int room = widest; NeededWidth(metrics, shown) > widest && room > 0; --room)
        shown = metrics.elidedText(whole, Qt::ElideRight, room);
    label.setText(shown);
    // A screen reader gets the whole text of an elided caption.
    label.setAccessibleName(shown == whole ? QString() : whole);
    FitCaption(label, anchor);
}

} // namespace tolvik
