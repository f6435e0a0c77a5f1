// SPDX-License-Identifier: MIT
#include "app/log/LogCategories.h"
#include "logging/CoreLog.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string_view>

using namespace tolvik;

namespace {

// Global because Qt's message handler is a plain function pointer and cannot carry a fixture's
// state.
QStringList heard;

// Stores a message as "category level: text". The three values go into a single arg() call, so a
// %1 inside the text would not be replaced in turn.
void Hear(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const char* const level = type == QtWarningMsg ? "warning"
                              : type == QtInfoMsg  ? "info"
                                                   : "other";
    heard.append(QStringLiteral("%1 %2: %3")
                     .arg(QLatin1String(context.category ? context.category : "none"),
                          QLatin1String(level), text));
}

class CoreLogRouteTest : public ::testing::Test {
protected:
    // The old hook is fetched before RouteCoreLog runs, so TearDown can restore what was there
    // before the test.
    void SetUp() override {
        heard.clear();
        previousHook_ = SetLogHandler(nullptr);
        RouteCoreLog();
        previousHandler_ = qInstallMessageHandler(Hear);
    }
    // Without this, later tests in the same process would still log into heard.
    void TearDown() override {
        qInstallMessageHandler(previousHandler_);
        SetLogHandler(previousHook_);
    }

private:
    LogHandler previousHook_ = nullptr;
    QtMessageHandler previousHandler_ = nullptr;
};

// A layer's text reaches its category whole: its own length, not a terminating NUL, ends it;
// a % in it is text, not a format; UTF-8 stays UTF-8; debug lines are off unless asked for.
TEST_F(CoreLogRouteTest, EachLayersTextReachesItsCategoryExactly) {
    const std::string_view longer = "link open on /dev/ttyUSB0; 100% %s %n sent, more";
    // The view stops in the middle of a literal, with ", more" right behind it. Code that read up
    // to the NUL would log that too.
    Log(LogLayer::Link, LogLevel::Info, longer.substr(0, longer.find(", more")));
    Log(LogLayer::Relays, LogLevel::Warning, "Relay 3 \xc2\xbbPumpe\xc2\xab on: key");
    Log(LogLayer::Settings, LogLevel::Debug, "not shown by default");
    Log(LogLayer::Settings, LogLevel::Warning, "");
    // Four calls give three entries: the debug line is dropped, while the empty warning is kept
    // with nothing after its colon.
    EXPECT_EQ(heard,
              (QStringList{
                  QStringLiteral("tolvik.link info: link open on /dev/ttyUSB0; 100% %s %n sent"),
                  QStringLiteral("tolvik.relays warning: Relay 3 \u00bbPumpe\u00ab on: key"),
                  QStringLiteral("tolvik.settings warning: "),
              }));
}

} // namespace
