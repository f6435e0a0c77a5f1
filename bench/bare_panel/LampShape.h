#pragma once

#include <QPainter>
#include <QWidget>

namespace tolvik {

// The form's lamp type at its plainest: a red circle.
class LampShape : public QWidget {
public:
    explicit LampShape(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::red);
        const int side = qMin(width(), height()) - 1;
        painter.drawEllipse((width() - side) / 2, (height() - side) / 2, side, side);
    }
};

} // namespace tolvik
