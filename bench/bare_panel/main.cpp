// SPDX-License-Identifier: MIT
// A plain Qt Widgets program with the panel's controls and keys, doing nothing: no link, no
// settings file, no port list.
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    Ui::TForm1 form;
    form.setupUi(&window);
    window.resize(696, 159);
    window.move(0, 0);

    const Qt::KeyboardModifiers modifiers[] = {Qt::ControlModifier, Qt::ShiftModifier,
                                               Qt::NoModifier};
    for (Qt::KeyboardModifiers modifier : modifiers) {
        for (int relay = 1; relay <= 8; ++relay) {
            auto* action = new QAction(QStringLiteral("On"), &window);
            action->setShortcut(QKeySequence(modifier | Qt::Key(Qt::Key_F1 + relay - 1)));
            action->setShortcutContext(Qt::WindowShortcut);
            window.addAction(action);
        }
    }

    QTimer idle;
    idle.start(1000);

    window.show();
    return application.exec();
}
