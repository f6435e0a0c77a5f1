// SPDX-License-Identifier: MIT
#include "app/window/ErrorBox.h"

#include <QMessageBox>

namespace tolvik {

// Shows a critical message and holds the caller in a nested event loop until closed.
void ShowErrorBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

} // namespace tolvik
