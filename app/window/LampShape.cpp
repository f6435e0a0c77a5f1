// SPDX-License-Identifier: MIT
#include "app/window/LampShape.h"

#include <QPainter>
#include <algorithm>

namespace tolvik {

LampShape::LampShape(QWidget* parent) : QWidget(parent) {}

void LampShape::setBrushColor(const QColor& color) {
    if (color == brush_)
        return;
    brush_ = color;
    update();
}

void LampShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is drawn in the theme's text colour, so the edge shows on light and dark
    // themes alike; the fill keeps the lamp's own colour.
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.setBrush(brush_);
    const int diameter = std::min(width(), height()) - 1;
    const QRect circle((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter);
    painter.drawEllipse(circle);
}

} // namespace tolvik
