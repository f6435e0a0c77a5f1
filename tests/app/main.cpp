// SPDX-License-Identifier: MIT
#include "app/report/FailureReport.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widgets need an application; the offscreen platform needs no screen.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // No test may ever block on a message box.
    tolvik::SetReportSink([](const QString&, const QString& text) {
        ADD_FAILURE() << "unexpected report: " << text.toStdString();
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
