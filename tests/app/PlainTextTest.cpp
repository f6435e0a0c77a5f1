// SPDX-License-Identifier: MIT
#include "app/window/PlainText.h"

#include "tests/app/PanelFixture.h"
#include "tests/link/FakeTerminal.h"
#include "tests/support/ForkedChild.h"

#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <cerrno>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// What a reader of the tooltip sees: rich text as Qt lays it out, plain text as it is.
QString ShownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

using PlainTextTest = PanelFixture;

// Names from the settings file and a process name from the system reach captions, tooltips
// and accessible texts as the text they are: markup is neither drawn nor followed (an image
// of /dev/zero would eat all memory), and control, direction and format characters are written
// out as every face writes them (SafeText).
// In a bounded child, so that a text that is followed fails the test instead of the machine.
TEST_F(PlainTextTest, HostileNamesAndProcessNamesAreShownAsText) {
    struct Case {
        int relay;
        const char* name;
        const char* shown; // as captions, tooltips and accessible names show it
    };
    const Case cases[] = {
        {2, "<img src=/dev/zero>", "<img src=/dev/zero>"},
        {3, "<b>WW</b>", "<b>WW</b>"},
        {4, "<font size=6>ON</font>", "<font size=6>ON</font>"},
        {5, "red\x1b[31mtext", "red\\x1b[31mtext"},
        {6,
         "\xe2\x80\xae"
         "evil",
         "\\u{202e}evil"},                                // U+202E, right-to-left override
        {7, "left\xe2\x80\x8emark", "left\\u{200e}mark"}, // U+200E, left-to-right mark
        {8, "\xef\xbb\xbfline\xe2\x80\xa8two", "\\u{feff}line\\u{2028}two"}, // BOM, separator
    };
    std::string names = "[Names]\n";
    for (const Case& c : cases)
        names += std::to_string(c.relay) + "=" + c.name + "\n";
    WriteSettings("[Serial]\nCom=/dev/ttyUSB7\n" + names);

    const auto outcome = ForkedChild::Run(
        [&] {
            FakeTerminalState device;
            device.openError = EBUSY;
            device.refusal.holderName = "<font size=7>minicom\xe2\x81\xa6"; // U+2066 isolate
            device.refusal.holderPid = 4242;
            Start(nullptr, std::make_unique<TComPort>(std::make_unique<FakeTerminal>(device)));
            Tick();
            QApplication::processEvents();

            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                const QString title = QStringLiteral("Relay %1 (%2)").arg(c.relay).arg(c.shown);
                auto* caption =
                    form->findChild<QLabel*>(QStringLiteral("Label%1").arg(c.relay + 1));
                ASSERT_NE(caption, nullptr);
                EXPECT_EQ(caption->textFormat(), Qt::PlainText);
                EXPECT_EQ(ShownToolTip(caption->toolTip()), title);
                EXPECT_EQ(ShownToolTip(Lamp(c.relay + 1)->toolTip()),
                          title + ": off. The link is closed: this state is stored and will be "
                                  "sent when the link opens.");
                EXPECT_EQ(Lamp(c.relay + 1)->accessibleName(), title + ": off");
                EXPECT_EQ(ShownToolTip(Button(17 + c.relay - 1)->toolTip()),
                          title + QStringLiteral(" toggle (F%1)").arg(c.relay));
                // As a pointer resting on them shows them.
                for (QWidget* widget :
                     {static_cast<QWidget*>(caption), static_cast<QWidget*>(Lamp(c.relay + 1))}) {
                    QToolTip::showText(widget->mapToGlobal(QPoint(1, 1)), widget->toolTip(),
                                       widget);
                    QApplication::processEvents();
                }
            }
            const QString link = ShownToolTip(Lamp(1)->toolTip());
            EXPECT_TRUE(link.contains(QStringLiteral(
                "/dev/ttyUSB7 is in use by <font size=7>minicom\\u{2066} (pid 4242)")))
                << link.toStdString();
            QToolTip::showText(Lamp(1)->mapToGlobal(QPoint(1, 1)), Lamp(1)->toolTip(), Lamp(1));
            QApplication::processEvents();
            EXPECT_FALSE(form->grab().isNull());
            QToolTip::hideText();
            form.reset();
        },
        {.bounded = true});
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
}

// Markup in a tooltip stays text, line breaks and all; text without markup goes as it is.
TEST(PlainToolTipTest, ShowsMarkupAsText) {
    EXPECT_EQ(PlainToolTip(QStringLiteral("Relay 1: on")), QStringLiteral("Relay 1: on"));
    EXPECT_EQ(ShownToolTip(PlainToolTip(QStringLiteral("<b>a</b>\nb"))),
              QStringLiteral("<b>a</b>\nb"));
}

} // namespace
