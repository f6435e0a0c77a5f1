// SPDX-License-Identifier: MIT
#include "tests/app/PanelFixture.h"
#include "tests/app/QtPrinters.h"
#include "tests/link/FakeTerminal.h"

#include <QAbstractItemView>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QStyle>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <tuple>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

using PanelTest = PanelFixture;

// The first and last pixel columns that differ from the image's most common colour.
struct InkSpan {
    // Both ends stay at -1 until a differing pixel is found, so a picture of one flat colour, or
    // one with no pixels, leaves the span empty.
    int first = -1;
    int last = -1;
    // Both ends are inclusive: first 3 and last 7 make 5 columns. The test for a negative first is
    // needed because an empty span would otherwise count as -1 - (-1) + 1 = 1 column.
    int Width() const { return first < 0 ? 0 : last - first + 1; }
};

// Works in two passes: it counts the pixels of each colour and takes the most frequent as the
// background, then walks the columns from left to right looking for another colour. It therefore
// needs a picture with more background than ink; text that filled most of its label would be taken
// for the background itself.
InkSpan InkColumns(const QImage& picture) {
    // The callers pass a grabbed widget and a premultiplied canvas. Bringing both to one format
    // keeps the colour comparison the same for the two.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    // Starting at 0 lets the first colour counted replace the placeholder background, since a
    // colour in the table was seen at least once.
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(background, most) = std::pair{it.key(), it.value()};
    InkSpan span;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) {
                // The columns come in ascending order, so the first hit fixes the left end for
                // good, while the right end moves along with each later hit.
                if (span.first < 0)
                    span.first = x;
                span.last = x;
                // One differing pixel settles a column. The break leaves the row loop only, and
                // the search goes on with the next column.
                break;
            }
    return span;
}

// The text as the label's font paints it with room to spare: nothing of it is cut.
InkSpan UnclippedInk(const QLabel& label, qreal scale) {
    // The text is centred, so the 200 extra logical pixels give it 100 more on each side than the
    // label has. The height stays the label's own, as only columns are compared.
    const QSize room(label.width() + 200, label.height());
    // The canvas is allocated in device pixels and then told its ratio, so the painter still works
    // in logical units. At scale 2 a label 60 wide gets (60 + 200) * 2 = 520 columns, and the span
    // found is in device pixels, like that of a grabbed label.
    QImage image(room * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(label.font());
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(0, 0), room), Qt::AlignCenter, label.text());
    // Painting is ended explicitly because the image is read while the painter object is still in
    // scope.
    painter.end();
    return InkColumns(image);
}

// Checks that a key or a button reaches the board, the lamp and the settings file alike. Relay 5
// is bit 4 of the stored value, hence 16 when it is on and 0 when it is off.
TEST_F(PanelTest, ColumnFiveKeysAndButtonsSwitchRelayFive) {
    StartConnected();
    struct Case {
        const char* what;
        std::function<void()> press;
        const char* bytes;
        bool on;
    };
    // The order matters, because each case starts from the state the one before it left: the
    // second F5 sends off only because the first sent on. For relay 5 the On button is 2 * 5 - 1 =
    // 9, the Off button 2 * 5 = 10 and the Toggle button 16 + 5 = 21.
    const Case cases[] = {
        {"F5", [&] { PressKey(Qt::Key_F5); }, "R5=1s", true},
        {"F5 again", [&] { PressKey(Qt::Key_F5); }, "R5=0s", false},
        {"Ctrl+F5", [&] { PressKey(Qt::Key_F5, Qt::ControlModifier); }, "R5=1s", true},
        {"Shift+F5", [&] { PressKey(Qt::Key_F5, Qt::ShiftModifier); }, "R5=0s", false},
        {"On button", [&] { QTest::mouseClick(Button(9), Qt::LeftButton); }, "R5=1s", true},
        {"Off button", [&] { QTest::mouseClick(Button(10), Qt::LeftButton); }, "R5=0s", false},
        {"Toggle button", [&] { QTest::mouseClick(Button(21), Qt::LeftButton); }, "R5=1s", true},
    };
    for (const Case& c : cases) {
        c.press();
        EXPECT_EQ(board.ReadAtLeast(5), c.bytes) << c.what;
        EXPECT_EQ(RelayLampColor(5), c.on ? Lime : Red) << c.what;
        EXPECT_EQ(Stored("Output", "Value"), c.on ? "16" : "0") << c.what;
    }
    // Each case has read its five characters, so anything left here would be a command sent in
    // excess.
    EXPECT_EQ(board.Drain(), "");
    EXPECT_TRUE(reports.empty());
}

// Fixes the numbering the other tests rely on: odd numbers 1 to 15 are On, even numbers 2 to 16
// are Off, and 17 to 24 are Toggle, each run in relay order.
TEST_F(PanelTest, ButtonsCarryTheirActionsCaptions) {
    Start();
    for (int relay = 1; relay <= 8; ++relay) {
        EXPECT_EQ(Button(2 * relay - 1)->text(), "On");
        EXPECT_EQ(Button(2 * relay)->text(), "Off");
        EXPECT_EQ(Button(16 + relay)->text(), "Toggle");
    }
}

// A combo box with the focus sees keys too, and Qt's own opens its list on a plain F4. The hidden
// list at the end shows that F4 went to relay 4 instead.
TEST_F(PanelTest, FunctionKeysToggleWhileThePortSelectorHasTheFocus) {
    StartConnected();
    Selector()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Selector());
    std::string expected;
    for (int relay = 1; relay <= 8; ++relay) {
        PressKey(static_cast<Qt::Key>(Qt::Key_F1 + relay - 1));
        expected += 'R';
        expected += std::to_string(relay);
        expected += "=1s";
    }
    EXPECT_EQ(board.ReadAtLeast(expected.size()), expected);
    EXPECT_FALSE(Selector()->view()->isVisible());
    // All eight bits are set: 1 + 2 + 4 + ... + 128 = 255.
    EXPECT_EQ(Stored("Output", "Value"), "255");
}

// Ctrl+F1 and Shift+F1 each have a meaning of their own, so the two held together must not be
// taken for either one. Nor may Alt+F2 pass for a plain F2.
TEST_F(PanelTest, KeysWithExtraModifiersDoNothing) {
    StartConnected();
    PressKey(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    PressKey(Qt::Key_F2, Qt::AltModifier);
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(RelayLampColor(1), Red);
}

TEST_F(PanelTest, WithTheLinkClosedKeysAndButtonsChangeNothing) {
    // The value 4 is bit 2, so relay 3 is stored as on. F3 and Shift+F3 would each switch it off
    // and Button 1 would switch relay 1 on, so each of the three presses would show if it had an
    // effect.
    WriteSettings("[Serial]\nCom=" + (folder / "absent").string() + "\n[Output]\nValue=4\n");
    Start();
    Tick();
    // Taken after the tick, because a tick stores the states itself and that write must not be
    // mistaken for the work of a key.
    const std::string before = SettingsText();
    PressKey(Qt::Key_F3);
    PressKey(Qt::Key_F3, Qt::ShiftModifier);
    QTest::mouseClick(Button(1), Qt::LeftButton);
    EXPECT_EQ(RelayLampColor(3), Lime);
    EXPECT_EQ(RelayLampColor(1), Red);
    EXPECT_EQ(SettingsText(), before);
    EXPECT_TRUE(reports.empty());
}

TEST_F(PanelTest, RelayLampsStayRedUntilTheFirstTickEvenWithoutAPort) {
    // 18 is 16 + 2, bits 4 and 1, so relays 5 and 2 are the ones stored as on.
    WriteSettings("[Serial]\nCom=" + (folder / "absent").string() + "\n[Output]\nValue=18\n");
    Start();
    for (int relay = 1; relay <= 8; ++relay)
        EXPECT_EQ(RelayLampColor(relay), Red) << relay;
    Tick();
    for (int relay = 1; relay <= 8; ++relay)
        EXPECT_EQ(RelayLampColor(relay), relay == 2 || relay == 5 ? Lime : Red) << relay;
    EXPECT_EQ(LinkLampColor(), Red);
    // Lamp 1 belongs to the link and relay n has lamp n + 1, so lamp 3 speaks for relay 2.
    EXPECT_EQ(Lamp(3)->toolTip(), "Relay 2: on. The link is closed: this state is stored and "
                                  "will be sent when the link opens.");
    EXPECT_EQ(Lamp(1)->toolTip().toStdString(),
              "No device at " + (folder / "absent").string() +
                  ". Plug the board in, or choose its port below.\nUnable to open com port (win "
                  "error code: 2): No such file or directory (ENOENT)");
    EXPECT_TRUE(reports.empty());
}

TEST_F(PanelTest, FirstTickOpensReplaysAndLightsTheLinkLamp) {
    WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=18\n");
    Start();
    EXPECT_EQ(LinkLampColor(), Red);
    Tick();
    // The replay sends all eight states in relay order, including those that are off: eight
    // commands of five characters, 40 in all.
    EXPECT_EQ(board.ReadAtLeast(40), "R1=0sR2=1sR3=0sR4=0sR5=1sR6=0sR7=0sR8=0s");
    EXPECT_EQ(LinkLampColor(), Lime);
    // With the link already open a further tick has nothing to replay. A second replay here would
    // show up in the drain.
    Tick();
    EXPECT_EQ(board.Drain(), "");
}

// The lamps speak for themselves: what the link's state means or why it is closed, and
// whether a relay's state has reached the board or waits for the link.
TEST_F(PanelTest, LampTextsFollowTheLink) {
    const std::string absent = (folder / "absent").string();
    WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=4\n[Names]\n3=Pump\n");
    // Both ports are listed from the start so that the unopenable one can be chosen from the
    // selector later in the test.
    Start(std::make_unique<FixedPortList>(
        QStringList{QString::fromStdString(board.SlavePath()), QString::fromStdString(absent)}));
    EXPECT_EQ(Lamp(1)->toolTip().toStdString(),
              "Link closed. The panel tries to open " + board.SlavePath() + " every second.");
    EXPECT_EQ(Lamp(4)->accessibleName(), "Relay 3 (Pump)"); // no state shown before the first tick
    EXPECT_EQ(Lamp(4)->toolTip(), "");

    Tick();
    ASSERT_TRUE(link->Connected());
    const QString open = QString::fromStdString(
        "Link open on " + board.SlavePath() +
        " at 9600 baud. The board does not answer, so a green lamp means the port is open, not "
        "that the board is there.");
    EXPECT_EQ(Lamp(1)->toolTip(), open);
    EXPECT_EQ(Lamp(1)->accessibleDescription(), open);
    EXPECT_EQ(Lamp(1)->accessibleName(), "Link: open");
    EXPECT_EQ(Lamp(4)->accessibleName(), "Relay 3 (Pump): on");
    EXPECT_EQ(Lamp(4)->toolTip(), "Relay 3 (Pump): on");
    EXPECT_EQ(Lamp(2)->toolTip(), "Relay 1: off");

    // Choosing a port that cannot open closes the link: the states wait for it again.
    Selector()->setFocus();
    // The selector sorts its entries, so which of the two paths comes first depends on their text.
    // With two entries, one step down or up reaches the other.
    const int absentIndex = Selector()->findText(QString::fromStdString(absent));
    PressKey(absentIndex > Selector()->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_FALSE(link->Connected());
    // Choosing a port that cannot open produces a report of its own, which is not what this test
    // is about.
    reports.clear();
    const QString closed = QString::fromStdString(
        "No device at " + absent +
        ". Plug the board in, or choose its port below.\nUnable to open com port (win error "
        "code: 2): No such file or directory (ENOENT)");
    EXPECT_EQ(Lamp(1)->toolTip(), closed);
    EXPECT_EQ(Lamp(1)->accessibleDescription(), closed);
    EXPECT_EQ(Lamp(1)->accessibleName(), "Link: closed");
    EXPECT_EQ(Lamp(4)->toolTip(), "Relay 3 (Pump): on. The link is closed: this state is stored "
                                  "and will be sent when the link opens.");
    // The same sentence must be there for assistive technology, not just for a mouse resting on
    // the lamp.
    EXPECT_EQ(Lamp(4)->accessibleDescription(), Lamp(4)->toolTip());
}

// With a broker in the settings, the link lamp adds one line on it; without, it says nothing
// of MQTT (the texts above).
TEST_F(PanelTest, LinkLampAddsALineOnMqtt) {
    WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\n");
    Start();
    Tick();
    ASSERT_TRUE(link->Connected());
    // This text, taken with no broker in the settings, is the base for the cases below. Comparing
    // with the base plus one line shows that each status replaces the line before it instead of
    // adding another.
    const QString open = Lamp(1)->toolTip();
    ASSERT_FALSE(open.contains(QStringLiteral("MQTT")));

    // The connected flag and the error text vary separately: an error without a connection gives
    // the reason for its absence, while an error with a connection is appended as a reservation.
    // The closing full stop is not part of the error passed in.
    const struct {
        const char* what;
        MqttStatus status;
        QString line;
    } cases[] = {
        {"connected",
         {true, "broker.lan:1883", "lab/bench1", ""},
         QStringLiteral("\nMQTT: connected to broker.lan:1883 as lab/bench1.")},
        {"refused",
         {false, "broker.lan:8883", "lab/bench1",
          "the broker refused the connection: not authorised"},
         QStringLiteral("\nMQTT: not connected to broker.lan:8883: the broker refused the "
                        "connection: not authorised.")},
        {"connected, but refused",
         {true, "broker.lan:1883", "lab/bench1",
          "the broker refused the subscription to lab/bench1/relay/+/set: check its ACL"},
         QStringLiteral("\nMQTT: connected to broker.lan:1883 as lab/bench1, but the broker "
                        "refused the subscription to lab/bench1/relay/+/set: check its ACL.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form->Remote().ShowMqtt(c.status);
        EXPECT_EQ(Lamp(1)->toolTip(), open + c.line);
        EXPECT_EQ(Lamp(1)->accessibleDescription(), Lamp(1)->toolTip());
    }
}

// Every control says what it does to whom: buttons their relay and key, the selector its
// label, the window that its keys work from anywhere in it.
TEST_F(PanelTest, EveryControlIsNamed) {
    WriteSettings("[Names]\n3=Pump\n8=Gate lamp\n");
    Start();
    QSet<QString> names;
    const char* const keys[] = {"Ctrl+F", "Shift+F", "F"};
    const char* const operations[] = {"on", "off", "toggle"};
    for (int group = 0; group < 3; ++group) {
        for (int relay = 1; relay <= 8; ++relay) {
            // Turns the group and relay into the button's number: for relay 3 the on, off and
            // toggle groups give 5, 6 and 19.
            const int number = group < 2 ? 2 * relay - 1 + group : 16 + relay;
            const QString title = relay == 3   ? QStringLiteral("Relay 3 (Pump)")
                                  : relay == 8 ? QStringLiteral("Relay 8 (Gate lamp)")
                                               : QStringLiteral("Relay %1").arg(relay);
            // The first arg call fills the three text markers together and leaves %4 for the
            // number. For relay 3 in the first group this gives "Relay 3 (Pump) on (Ctrl+F3)".
            const QString expected = QStringLiteral("%1 %2 (%3%4)")
                                         .arg(title, QString::fromLatin1(operations[group]),
                                              QString::fromLatin1(keys[group]))
                                         .arg(relay);
            EXPECT_EQ(Button(number)->accessibleName(), expected) << number;
            EXPECT_EQ(Button(number)->toolTip(), expected) << number;
            names.insert(Button(number)->accessibleName());
        }
    }
    // The set drops duplicates, so a size of 24 proves that no two of the 3 * 8 buttons share a
    // name.
    EXPECT_EQ(names.size(), 24);
    EXPECT_EQ(Button(5)->accessibleName(), "Relay 3 (Pump) on (Ctrl+F3)");
    EXPECT_EQ(form->findChild<QLabel*>("Label1")->buddy(), Selector());
    EXPECT_EQ(form->accessibleDescription(),
              "The keys work from anywhere in this window: Ctrl+F1 to Ctrl+F8 switch relays 1 to "
              "8 on, Shift+F1 to Shift+F8 switch them off, F1 to F8 toggle them.");
    // No tick has run, so the name carries no on or off yet. Relay 1 has no entry under Names,
    // hence no brackets either.
    EXPECT_EQ(Lamp(2)->accessibleName(), "Relay 1");
}

// Every caption is painted whole, whatever the font and the scale (this test also runs at
// QT_SCALE_FACTOR=2): the label is as wide as its text and the picture cuts nothing off.
TEST_F(PanelTest, CaptionsArePaintedWhole) {
    const std::string longName = "Circulation pump, basement";
    WriteSettings("[Names]\n3=Pump\n5=" + longName + "\n");
    Start();
    const qreal scale = form->devicePixelRatioF();
    std::cout << "[ scale    ] " << scale << std::endl;
    for (const char* name : {"Label1", "Label10", "Label11", "Label13", "Label2", "Label3",
                             "Label4", "Label5", "Label6", "Label7", "Label8", "Label9"}) {
        SCOPED_TRACE(name);
        auto* label = form->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr);
        const QFontMetrics metrics(label->font());
        // The advance is the space the text takes in a line, while the bounding rectangle covers
        // its ink, which can reach beyond that. The label must hold both. QRect::right() is the
        // last column inside the rectangle, so the width needed is one more.
        EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text()));
        EXPECT_GE(label->width(), metrics.boundingRect(label->text()).right() + 1);

        const InkSpan painted = InkColumns(label->grab().toImage());
        const InkSpan whole = UnclippedInk(*label, scale);
        // Without this an empty caption would pass the comparison below, with zero columns on both
        // sides.
        ASSERT_GT(whole.Width(), 0);
        // Left-aligned captions start at their left edge, as designed.
        if (label->alignment() & Qt::AlignHCenter) {
            EXPECT_GT(painted.first, 0) << "ink at the left edge";
        }
        // Widths are logical and columns are device pixels. A label 60 wide at scale 2 has columns
        // 0 to 119, and ink must end before column 119, since ink in the last column could be text
        // that was cut.
        EXPECT_LT(painted.last, qRound(label->width() * scale) - 1) << "ink at the right edge";
        // One pixel of difference is allowed because the two paintings may place the text at
        // different fractions of a pixel, which changes the smoothing at its ends.
        EXPECT_NEAR(painted.Width(), whole.Width(), 1) << label->text().toStdString();
    }

    // Relay captions sit centred over their columns; names replace them, elided when long.
    for (int relay = 1; relay <= 8; ++relay) {
        const auto* label = form->findChild<QLabel*>(QStringLiteral("Label%1").arg(relay + 1));
        // The columns are 72 apart: the centre is 52 for relay 1 and 30 + 144 + 22 = 196 for relay
        // 3. The comparison below allows one pixel, as halving an odd width rounds down.
        const int centre = 30 + 72 * (relay - 1) + 22;
        EXPECT_LE(std::abs(label->geometry().left() + label->width() / 2 - centre), 1) << relay;
        // With columns 72 apart, a width of at most 68 leaves a gap of about 4 between
        // neighbouring captions.
        EXPECT_LE(label->width(), 68) << relay;
        EXPECT_EQ(label->geometry().top(), 2);
        EXPECT_EQ(label->height(), 19);
        if (relay != 3 && relay != 5) {
            EXPECT_EQ(label->text(), QStringLiteral("Rele %1").arg(relay));
            EXPECT_EQ(label->toolTip(), "");
        }
    }
    const auto* pump = form->findChild<QLabel*>("Label4");
    EXPECT_EQ(pump->text(), "Pump");
    EXPECT_EQ(pump->toolTip(), "Relay 3 (Pump)");
    const auto* elided = form->findChild<QLabel*>("Label6");
    // The character is the single ellipsis. Once it is chopped off, what remains must be the
    // beginning of the full name, so the text was shortened at its end and nowhere else. The
    // tooltip and the accessible name still carry the name in full.
    EXPECT_TRUE(elided->text().endsWith(QChar(0x2026))) << elided->text().toStdString();
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(elided->text().chopped(1)));
    EXPECT_EQ(elided->toolTip().toStdString(), "Relay 5 (" + longName + ")");
    EXPECT_EQ(elided->accessibleName().toStdString(), longName);
}

// Qt's Fusion style with a dark palette, for one test; the old style and palette return after.
class DarkTheme {
public:
    // The style is remembered by name, not by pointer, because QApplication deletes the old style
    // object when a new one is set. Both values are read in the initialisers, before the body
    // changes anything.
    DarkTheme() : style_(QApplication::style()->name()), palette_(QApplication::palette()) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QPalette dark;
        const QColor face(53, 53, 53);
        for (auto role : {QPalette::Window, QPalette::Button})
            dark.setColor(role, face);
        dark.setColor(QPalette::Base, QColor(42, 42, 42));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(role, Qt::white);
        QApplication::setPalette(dark);
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the dark
    // look does not spill over into the tests that follow.
    ~DarkTheme() {
        QApplication::setStyle(style_);
        QApplication::setPalette(palette_);
    }

private:
    QString style_;
    QPalette palette_;
};

// qGray weighs green most and blue least, so this is perceived brightness from 0 to 255 rather
// than a plain average.
int Luminance(QRgb pixel) {
    return qGray(pixel);
}

// A lamp's edge must stand out from the window and from its own fill on any theme; the fill
// keeps the lamp colours. TOLVIK_DARK_SCREENSHOT names a file for the window's picture.
TEST_F(PanelTest, LampEdgesShowOnADarkTheme) {
    // Declared ahead of StartConnected so that the window is created with the dark palette already
    // in force.
    DarkTheme theme;
    // 86 is 64 + 16 + 4 + 2, so relays 2, 3, 5 and 7 are on and the other four are off: outlines
    // are checked around both fills.
    StartConnected(86);
    const QRgb background = form->palette().color(QPalette::Window).rgb();
    for (int shape = 1; shape <= 9; ++shape) {
        SCOPED_TRACE(shape);
        const QImage picture = Lamp(shape)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The middle of the lamp lies well inside the outline, so its pixel gives the fill colour.
        const QRgb fill = picture.pixel(picture.width() / 2, picture.height() / 2);
        // Shape 1 is the link's lamp, lit because the link is open. Shapes 2 to 9 map to bits 0 to
        // 7: shape 3 tests 86 >> 1 = 43, which is odd, so relay 2 is on.
        const bool on = shape == 1 || (86 >> (shape - 2)) & 1;
        EXPECT_EQ(QColor(fill), on ? Lime : Red);
        // Only the outline can be lighter than both the window and the fill.
        const int darkest = std::max(Luminance(background), Luminance(fill)) + 20;
        int edge = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                edge += Luminance(picture.pixel(x, y)) > darkest;
        const int diameter = std::min(picture.width(), picture.height());
        // A circle's outline is a little over three diameters long, so this asks for about half of
        // it as bright pixels. A lamp 29 pixels across needs 3 * 29 / 2 = 43.
        EXPECT_GE(edge, 3 * diameter / 2) << "pixels of the edge";
    }
    if (const char* screenshot = std::getenv("TOLVIK_DARK_SCREENSHOT")) {
        EXPECT_TRUE(form->grab().save(QString::fromLocal8Bit(screenshot))) << screenshot;
    }
}

// Shows which moment writes what: the tick stores the relay states alone, and the close adds the
// port and the rate, here the defaults for a file that had none.
TEST_F(PanelTest, NoSettingsFileFirstTickThenCloseWriteTheSections) {
    Start();
    Tick();
    EXPECT_EQ(SettingsText(), "[Output]\nValue=0\n");
    EXPECT_TRUE(form->close());
    EXPECT_EQ(SettingsText(), "[Output]\nValue=0\n\n[Serial]\nCom=COM1\nBaudRate=9600\n");
}

TEST_F(PanelTest, ClosingClosesTheLinkAndSavesPortAndRate) {
    // The rate is stored in lower case and comes back as "Custom", so the close writes the panel's
    // own spelling of the rate rather than copying the text it read.
    WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\nBaudRate=custom\n");
    Start();
    Tick();
    ASSERT_TRUE(link->Connected());
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(link->Connected());
    EXPECT_EQ(LinkLampColor(), Red);
    EXPECT_EQ(Stored("Serial", "Com"), board.SlavePath());
    EXPECT_EQ(Stored("Serial", "BaudRate"), "Custom");
}

TEST_F(PanelTest, UnwritableSettingsAtCloseKeepTheWindowOpen) {
    // The folder is not created, so the file cannot be either and the save at the close must fail.
    // The path has to be changed before Start, which hands it to the window.
    ini = folder / "missing-folder" / "TOLVIK.ini";
    Start();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].toStdString(), "Unable to write to " + ini.string() + ".");
}

// Once a close is accepted no tick may reopen the link; a refused close leaves the panel
// running, supervisor included.
TEST_F(PanelTest, AnAcceptedCloseStopsTimer2AndARefusedOneKeepsItTicking) {
    struct Case {
        const char* what;
        bool writable;
    };
    // The label of each case is also the name of its folder, which keeps the two settings files
    // apart.
    for (const Case c : {Case{"accepted", true}, Case{"refused", false}}) {
        SCOPED_TRACE(c.what);
        reports.clear();
        std::filesystem::create_directory(folder / c.what);
        ini = folder / c.what / "TOLVIK.ini";
        WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\n");
        Start(std::make_unique<FixedPortList>(QStringList{}));
        Tick();
        ASSERT_TRUE(link->Connected());
        // Reads the first replay off, so that the 40 characters counted at the end of the case can
        // only come from a reopening.
        ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);
        SettleStores(); // the tick's store is through before the folder goes
        if (!c.writable)
            std::filesystem::remove_all(folder / c.what);

        EXPECT_EQ(form->close(), c.writable);
        // The link is closed in both cases: a refusal for a failed save comes after the closing,
        // and it is the supervisor that brings the link back.
        EXPECT_FALSE(link->Connected());
        EXPECT_EQ(ticks->Active(), !c.writable);
        EXPECT_EQ(reports.size(), c.writable ? 0u : 1u);
        // A running timer's next tick reopens the link the close left closed.
        Tick();
        EXPECT_EQ(link->Connected(), !c.writable);
        EXPECT_EQ(board.ReadAtLeast(40).size(), c.writable ? 0u : 40u);
        // The window and its link go before the next round, which opens the same pseudo-terminal
        // again.
        form.reset();
    }
}

TEST_F(PanelTest, SelectorListsSortedPortsAndSelectsTheStoredOneIgnoringCase) {
    WriteSettings("[Serial]\nCom=com3\n");
    Start(std::make_unique<FixedPortList>(QStringList{"COM3", "COM10", "COM2", "COM10"}));
    QStringList entries;
    for (int i = 0; i < Selector()->count(); ++i)
        entries << Selector()->itemText(i);
    // The order is that of text, not of numbers: "COM10" precedes "COM2" because '1' sorts before
    // '2'. The entry given twice is listed twice.
    EXPECT_EQ(entries, (QStringList{"COM10", "COM10", "COM2", "COM3"}));
    EXPECT_EQ(Selector()->currentText(), "COM3");
    // Case is ignored only to find the entry; the link keeps the spelling that was stored.
    EXPECT_EQ(link->Port(), "com3");
    EXPECT_TRUE(Selector()->AutoApply());
    EXPECT_EQ(form->findChild<QComboBox*>("ComboBox1"), nullptr);
}

// Two adapters of one kind differ in their tooltips; a stored port the list does not show
// leaves the field empty as before, and the selector's tooltip says which port is stored.
TEST_F(PanelTest, PortEntriesTellAdaptersApartAndTheStoredPortIsNamed) {
    namespace fs = std::filesystem;
    // An empty ordinary file stands in for the device node, which gives the symbolic link below a
    // real target to resolve to.
    WriteWholeFile(folder / "ttyUSB0", "");
    // The temporary folder may itself be reached through a link. The canonical path is what
    // resolving the symbolic link yields, so the entry's path can match it.
    const std::string node = fs::canonical(folder / "ttyUSB0").string();
    const std::string byId = (folder / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string();
    fs::create_symlink(node, byId);
    const std::vector<PortEntry> entries{
        {"ttyUSB0", QString::fromStdString(node), "FT232R USB UART", "FTDI", "A50285BI",
         QString::fromStdString(byId)},
        {"ttyUSB1", "/dev/ttyUSB1", "FT232R USB UART", "FTDI", "A9K2WQ1X", {}},
    };
    const QString first = PortEntryToolTip(entries[0]);
    const QString second = PortEntryToolTip(entries[1]);
    // If the two texts were equal, the checks below could not tell one entry's tooltip from the
    // other's.
    ASSERT_NE(first, second);

    struct Case {
        std::string stored;
        int selected;
        QString toolTip;
    };
    // The three cases are a stored name that is listed, a link that leads to a listed device, and
    // a name that is not there at all. The second is still not selected, although it leads to
    // entry 0: its tooltip says so instead, and the link goes on using the stored path.
    const Case cases[] = {
        {"ttyUSB1", 1, second},
        {byId, -1,
         QString::fromStdString("Stored port: " + byId +
                                ". It is not in this list, so the field is empty; the link keeps "
                                "using it. Choosing an entry replaces it. Today it leads to "
                                "ttyUSB0.")},
        {"ttyUSB7", -1,
         "Stored port: ttyUSB7 (/dev/ttyUSB7). It is not in this list, so the field is empty; "
         "the link keeps using it. Choosing an entry replaces it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteSettings("[Serial]\nCom=" + c.stored + "\n");
        Start(std::make_unique<FixedPortList>(entries));
        ASSERT_EQ(Selector()->count(), 2);
        EXPECT_EQ(Selector()->itemData(0, Qt::ToolTipRole).toString(), first);
        EXPECT_EQ(Selector()->itemData(1, Qt::ToolTipRole).toString(), second);
        EXPECT_EQ(Selector()->currentIndex(), c.selected);
        EXPECT_EQ(Selector()->toolTip(), c.toolTip);
        EXPECT_EQ(link->Port(), c.stored);
        form.reset();
    }

    // The settings still name ttyUSB7 from the last case, so nothing is selected and the current
    // index is -1. One press of Down therefore lands on entry 0.
    Start(std::make_unique<FixedPortList>(entries));
    Selector()->setFocus();
    PressKey(Qt::Key_Down);
    EXPECT_EQ(link->Port(), "ttyUSB0");
    EXPECT_EQ(Selector()->toolTip(), first);
}

TEST_F(PanelTest, StoredPortThatIsNotListedLeavesTheFieldEmpty) {
    WriteSettings("[Serial]\nCom=ttyUSB7\n");
    Start(std::make_unique<FixedPortList>(QStringList{"ttyS0", "ttyUSB0"}));
    EXPECT_EQ(Selector()->currentIndex(), -1);
    EXPECT_EQ(Selector()->count(), 2);
    EXPECT_EQ(link->Port(), "ttyUSB7");
}

TEST_F(PanelTest, ChoosingAnotherPortWhileOpenReopensWithoutRelayCommands) {
    PseudoTerminal other;
    const QStringList ports{QString::fromStdString(board.SlavePath()),
                            QString::fromStdString(other.SlavePath())};
    WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=1\n");
    Start(std::make_unique<FixedPortList>(ports));
    Tick();
    ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);

    Selector()->setFocus();
    const int otherIndex = Selector()->findText(ports[1]);
    // The choice takes effect during the key press: no tick runs between here and the checks that
    // the link is open on the other port.
    PressKey(otherIndex > Selector()->currentIndex() ? Qt::Key_Down : Qt::Key_Up);

    EXPECT_EQ(link->Port(), other.SlavePath());
    EXPECT_TRUE(link->Connected());
    EXPECT_EQ(LinkLampColor(), Lime);
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(other.Drain(), "");
    // Relay 1 is stored as on, yet the new board receives just the command for relay 2. Switching
    // the port carries no states over, unlike an opening by the tick.
    PressKey(Qt::Key_F2);
    EXPECT_EQ(other.ReadAtLeast(5), "R2=1s");
    EXPECT_TRUE(reports.empty());
}

TEST_F(PanelTest, ChoosingAPortThatCannotOpenIsReportedAndRetried) {
    const std::string absent = (folder / "absent").string();
    WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\n");
    Start(std::make_unique<FixedPortList>(
        QStringList{QString::fromStdString(board.SlavePath()), QString::fromStdString(absent)}));
    Tick();
    ASSERT_TRUE(link->Connected());

    Selector()->setFocus();
    const int absentIndex = Selector()->findText(QString::fromStdString(absent));
    PressKey(absentIndex > Selector()->currentIndex() ? Qt::Key_Down : Qt::Key_Up);

    EXPECT_FALSE(link->Connected());
    // There is no falling back to the port that worked: the link and the selector both keep the
    // one chosen.
    EXPECT_EQ(link->Port(), absent);
    EXPECT_EQ(Selector()->currentText().toStdString(), absent);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].startsWith("Unable to open com port (win error code: "));
    EXPECT_EQ(LinkLampColor(), Red);
}

TEST_F(PanelTest, UnreadablePortListIsReportedAndTheWindowStillOpens) {
    // The second argument makes the reading fail although an entry is supplied, so a count of 0
    // shows that nothing of a failed list is used.
    Start(std::make_unique<FixedPortList>(QStringList{"COM1"}, true));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Registry error (win error code: 2)");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Selector()->count(), 0);
    // AutoApply and the name ComboBox1 move in opposite directions: after a successful reading the
    // first is true and no combo box of that name is found, after a failed one it is the other way
    // round.
    EXPECT_FALSE(Selector()->AutoApply());
    EXPECT_NE(form->findChild<QComboBox*>("ComboBox1"), nullptr);
}

// The system's list takes longer to read than the window takes to appear, so it is read
// once the window is shown; a list that cannot be read is reported as before.
TEST_F(PanelTest, PortListIsReadOnceAfterTheFirstShow) {
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "readable" : "unreadable");
        reports.clear();
        int reads = 0;
        bool shownAtRead = false;
        // The callback runs at each reading and notes whether the window was visible by then.
        Create(std::make_unique<FixedPortList>(QStringList{"ttyS0", "ttyUSB0"}, !readable, [&] {
            ++reads;
            shownAtRead = form && form->isVisible(); // no form yet while it is being created
        }));
        form->show();
        // Still 0 straight after show(), because the reading waits for the event loop, which first
        // runs in the wait below.
        EXPECT_EQ(reads, 0);
        EXPECT_EQ(Selector()->count(), 0);

        ASSERT_TRUE(QTest::qWaitFor([&] { return reads > 0; }));
        EXPECT_TRUE(shownAtRead);
        EXPECT_EQ(Selector()->count(), readable ? 2 : 0);
        EXPECT_EQ(Selector()->AutoApply(), readable);
        EXPECT_EQ(form->findChild<QComboBox*>("ComboBox1") == nullptr, readable);
        if (readable)
            EXPECT_TRUE(reports.empty());
        else
            EXPECT_EQ(reports, std::vector<QString>{"Registry error (win error code: 2)"});

        // A second show could schedule another reading. The events are processed so that it would
        // have happened before the count is checked.
        form->hide();
        form->show();
        QApplication::processEvents();
        EXPECT_EQ(reads, 1);
        // The port list holds a callback that refers to this round's local variables, so the
        // window is released before they go out of scope.
        form.reset();
    }
}

TEST_F(PanelTest, ANamedBoardsWindowSaysItsNameFirst) {
    boardName = "bench2";
    Start();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("bench2 \u2014 TOLVIK v1.0"));
}

TEST_F(PanelTest, WindowIsLaidOutAsDesigned) {
    Start();
    EXPECT_EQ(form->windowTitle(), "TOLVIK v1.0");
    EXPECT_EQ(form->size(), QSize(696, 159));
    // Button 24 and lamp 9 are the last of their rows, both for relay 8. Their offset of 7 * 72 =
    // 504 also exposes an error in the spacing, which would have grown sevenfold by this column.
    EXPECT_EQ(Button(24)->geometry(), QRect(18 + 7 * 72, 121, 63, 25));
    EXPECT_EQ(Lamp(9)->geometry(), QRect(36 + 7 * 72, 22, 29, 33));
    form->resize(900, 200);
    QApplication::processEvents();
    EXPECT_EQ(form->findChild<QWidget*>("Panel1")->width(), 97);
    // The buttons keep their place and size when the window grows.
    EXPECT_EQ(Button(24)->geometry(), QRect(18 + 7 * 72, 121, 63, 25));
    QWidget* tab = Button(1);
    for (int next = 2; next <= 24; ++next) {
        // The focus chain also runs through widgets that are not buttons. These are skipped, so
        // only the order among the buttons is fixed: it follows their numbers, each relay's On and
        // Off first and then the Toggle row.
        tab = tab->nextInFocusChain();
        while (tab && !qobject_cast<QPushButton*>(tab))
            tab = tab->nextInFocusChain();
        ASSERT_EQ(tab, Button(next));
    }
}

} // namespace

namespace {

// A control line the device refuses after the opening leaves the link open: the lamp and
// its words both say so.
TEST_F(PanelTest, AControlLineFailureShowsTheOpenLinkAsOpen) {
    struct Case {
        const char* line;
        // A pointer to a member lets the table choose which of the two lines fails, while the loop
        // body stays the same for both.
        int FakeTerminalState::*error;
    };
    for (const Case c :
         {Case{"DTR", &FakeTerminalState::dtrError}, Case{"RTS", &FakeTerminalState::rtsError}}) {
        SCOPED_TRACE(c.line);
        FakeTerminalState device;
        // Set before the window starts, so that the failure is in place when the first tick opens
        // the link.
        device.*c.error = EIO;
        Start(nullptr, std::make_unique<TComPort>(std::make_unique<FakeTerminal>(device)));
        Tick();
        ASSERT_TRUE(link->Connected());
        EXPECT_EQ(LinkLampColor(), Lime);
        EXPECT_EQ(Lamp(1)->accessibleName(), "Link: open");
        EXPECT_TRUE(Lamp(1)->toolTip().startsWith("Link open on "))
            << Lamp(1)->toolTip().toStdString();
        EXPECT_TRUE(reports.empty());
        // The link works on this round's device, so the window that owns it is released first.
        form.reset();
    }
}

// Counts how often each watched widget's tooltip was set.
class ToolTipCounter : public QObject {
public:
    QHash<QObject*, int> changes;
    // Qt sends this event for each setToolTip call, even with unchanged text, so needless repeats
    // are counted as well. Returning false lets the event go on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange)
            ++changes[watched];
        return false;
    }
};

// One change, one drawing: a key press sets each lamp's words at most once, and the panel
// tells its faces once.
TEST_F(PanelTest, AKeyPressDrawsEachLampOnceAndAnnouncesOnce) {
    StartConnected(0);
    // Created and installed after the start, so the texts set while the window opened and replayed
    // are not counted.
    ToolTipCounter counter;
    for (int shape = 1; shape <= 9; ++shape)
        Lamp(shape)->installEventFilter(&counter);
    int announced = 0;
    QObject::connect(&form->Remote(), &Panel::Changed, form.get(), [&] { ++announced; });

    PressKey(Qt::Key_F3);

    EXPECT_EQ(board.ReadAtLeast(5), "R3=1s");
    EXPECT_EQ(announced, 1);
    // Relay 3's lamp must change exactly once. The others may be set once or not at all.
    EXPECT_EQ(counter.changes.value(Lamp(4)), 1);
    for (int shape = 1; shape <= 9; ++shape)
        EXPECT_LE(counter.changes.value(Lamp(shape)), 1) << "Shape" << shape;
}

} // namespace

namespace {

// Two panels in a task bar are told apart by their icons: the window carries the menu
// entry's icon, drawn from the program itself.
TEST_F(PanelTest, TheWindowCarriesTheProgramsIcon) {
    Start();
    // Set once the window is on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->windowIcon().isNull(); }, 10000));
    const QPixmap icon = form->windowIcon().pixmap(QSize(32, 32));
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    // A blank icon with a flat shape on a transparent ground would have two colours at most, so
    // more than two means that something was really drawn.
    EXPECT_GT(colours.size(), 2) << "the icon is blank";
}

} // namespace
