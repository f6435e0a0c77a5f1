// SPDX-License-Identifier: MIT
#include "app/report/FailureReport.h"

#include "tests/app/QtPrinters.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace tolvik;

namespace {

// Only the file name counts, so the dot in the folder a.b does not cut anything. The first letter
// stays as it is and the rest become lower case: TOLVIK.v1.exe gives "Tolvik", but tolvik stays
// "tolvik".
TEST(FailureReport, CaptionIsTheExecutableNameUpToItsFirstDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/tolvik", "tolvik"},
        {"C:/Program Files/TOLVIK.exe", "Tolvik"},
        {"/opt/a.b/TOLVIK.v1.exe", "Tolvik"},
        {"Relay-Panel", "Relay-panel"},
        {"x", "x"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(ApplicationTitle(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

// The comparison is by character code. A slash (0x2F) and the digit 5 (0x35) come after the period
// (0x2E) and get one; ")" (0x29) and "!" (0x21) come before it and do not. An empty message stays
// empty.
TEST(FailureReport, PeriodIsAddedWhenTheLastCharacterSortsAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Unable to write to /x/TOLVIK.ini", "Unable to write to /x/TOLVIK.ini."},
        {"Unable to open com port (win error code: 2)",
         "Unable to open com port (win error code: 2)"},
        {"Already ends.", "Already ends."},
        {"Ends in 5", "Ends in 5."},
        {"Ends in a slash/", "Ends in a slash/."},
        {"Ends with !", "Ends with !"},
        {"", ""},
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(ReportText(QString::fromUtf8(message)), QString::fromUtf8(text)) << message;
}

// Swaps the message box for a sink that records, so reports can be checked without a window.
class RecordedReports : public ::testing::Test {
protected:
    std::vector<QString> texts;
    std::vector<QString> captions;
    ReportSink previous;

    void SetUp() override {
        previous = SetReportSink([this](const QString& caption, const QString& text) {
            captions.push_back(caption);
            texts.push_back(text);
        });
    }
    // The sink captures this, so it must be gone before the fixture is destroyed.
    void TearDown() override { SetReportSink(previous); }
};

// RunReported turns an exception into one report and returns false instead of letting it out.
TEST_F(RecordedReports, HandlerFailureIsReportedAndTheCallerGoesOn) {
    const bool completed = RunReported(
        [] { throw std::runtime_error("WriteFile function failed (win error code: 5)"); });
    EXPECT_FALSE(completed);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "WriteFile function failed (win error code: 5)");
    EXPECT_EQ(captions[0], ApplicationTitle(QCoreApplication::applicationFilePath()));
    // Success returns true and must not add a report.
    EXPECT_TRUE(RunReported([] {}));
    EXPECT_EQ(texts.size(), 1u);
}

TEST_F(RecordedReports, ReportsArrivingWhileOneIsShownAreHeldBack) {
    // A box runs its own event loop, in which timer ticks keep failing.
    SetReportSink([this](const QString&, const QString& text) {
        // Both failures are raised while the first report is still being shown. If they got
        // through, this sink would call itself without end.
        texts.push_back(text);
        ReportFailure(QStringLiteral("second"));
        RunReported([] { throw std::runtime_error("third"); });
    });
    ReportFailure(QStringLiteral("first"));
    // Reported after the first call has returned, so it shows that the holding back ends with the
    // report.
    ReportFailure(QStringLiteral("after"));
    EXPECT_EQ(texts, (std::vector<QString>{"first.", "after."}));
}

TEST_F(RecordedReports, ConnectedHandlersReportTheirFailuresWithOrWithoutTheSignalsArguments) {
    QObject context;
    QTimer timer; // any object with signals will do
    int seen = 0;
    // This handler takes the signal's argument and the next one takes none; ConnectReported has to
    // accept both.
    ConnectReported(&timer, &QTimer::objectNameChanged, &context, [&](const QString& name) {
        ++seen;
        throw std::runtime_error(name.toStdString());
    });
    ConnectReported(&timer, &QTimer::objectNameChanged, &context, [&] { ++seen; });
    // Both handlers run inside this call, as a direct connection within one thread does, so the
    // results can be checked at once.
    timer.setObjectName(QStringLiteral("Unable to write to /x/TOLVIK.ini"));
    EXPECT_EQ(seen, 2); // the failure ended only its own handler
    EXPECT_EQ(texts, (std::vector<QString>{"Unable to write to /x/TOLVIK.ini."}));
}

} // namespace
