#include "tests/app/PanelFixture.h"

#include <QAbstractItemView>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

using PanelTest = PanelFixture;

TEST_F(PanelTest, ColumnFiveKeysAndButtonsSwitchRelayFive) {
    StartConnected();
    struct Case {
        const char* what;
        std::function<void()> press;
        const char* bytes;
        bool on;
    };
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
        EXPECT_EQ(board.Read(5), c.bytes) << c.what;
        EXPECT_EQ(RelayLampColor(5), c.on ? Lime : Red) << c.what;
        EXPECT_EQ(Stored("Output", "Value"), c.on ? "16" : "0") << c.what;
    }
    EXPECT_EQ(board.Drain(), "");
    EXPECT_TRUE(reports.empty());
}

TEST_F(PanelTest, ButtonsCarryTheirActionsCaptions) {
    Start();
    for (int relay = 1; relay <= 8; ++relay) {
        EXPECT_EQ(Button(2 * relay - 1)->text(), "On");
        EXPECT_EQ(Button(2 * relay)->text(), "Off");
        EXPECT_EQ(Button(16 + relay)->text(), "Toggle");
    }
}

TEST_F(PanelTest, FunctionKeysToggleWhileThePortSelectorHasTheFocus) {
    StartConnected();
    Selector()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Selector());
    std::string expected;
    for (int relay = 1; relay <= 8; ++relay) {
        PressKey(static_cast<Qt::Key>(Qt::Key_F1 + relay - 1));
        expected += "R" + std::to_string(relay) + "=1s";
    }
    EXPECT_EQ(board.Read(expected.size()), expected);
    EXPECT_FALSE(Selector()->view()->isVisible());
    EXPECT_EQ(Stored("Output", "Value"), "255");
}

TEST_F(PanelTest, KeysWithExtraModifiersDoNothing) {
    StartConnected();
    PressKey(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    PressKey(Qt::Key_F2, Qt::AltModifier);
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(RelayLampColor(1), Red);
}

TEST_F(PanelTest, WithTheLinkClosedKeysAndButtonsChangeNothing) {
    WriteSettings("[Serial]\nCom=" + (folder / "absent").string() + "\n[Output]\nValue=4\n");
    Start();
    Tick();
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
    WriteSettings("[Serial]\nCom=" + (folder / "absent").string() + "\n[Output]\nValue=18\n");
    Start();
    for (int relay = 1; relay <= 8; ++relay)
        EXPECT_EQ(RelayLampColor(relay), Red) << relay;
    Tick();
    for (int relay = 1; relay <= 8; ++relay)
        EXPECT_EQ(RelayLampColor(relay), relay == 2 || relay == 5 ? Lime : Red) << relay;
    EXPECT_EQ(LinkLampColor(), Red);
    EXPECT_EQ(Lamp(3)->toolTip(), "Relay 2: on");
    EXPECT_TRUE(Lamp(1)->toolTip().startsWith("Link closed: Unable to open com port"))
        << Lamp(1)->toolTip().toStdString();
    EXPECT_TRUE(reports.empty());
}

TEST_F(PanelTest, FirstTickOpensReplaysAndLightsTheLinkLamp) {
    WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=18\n");
    Start();
    EXPECT_EQ(LinkLampColor(), Red);
    Tick();
    EXPECT_EQ(board.Read(40), "R1=0sR2=1sR3=0sR4=0sR5=1sR6=0sR7=0sR8=0s");
    EXPECT_EQ(LinkLampColor(), Lime);
    Tick();
    EXPECT_EQ(board.Drain(), "");
}

TEST_F(PanelTest, NoSettingsFileFirstTickThenCloseWriteTheSections) {
    Start();
    Tick();
    EXPECT_EQ(SettingsText(), "[Output]\nValue=0\n");
    EXPECT_TRUE(form->close());
    EXPECT_EQ(SettingsText(), "[Output]\nValue=0\n\n[Serial]\nCom=COM1\nBaudRate=9600\n");
}

TEST_F(PanelTest, ClosingClosesTheLinkAndSavesPortAndRate) {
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
    for (const Case c : {Case{"accepted", true}, Case{"refused", false}}) {
        SCOPED_TRACE(c.what);
        reports.clear();
        std::filesystem::create_directory(folder / c.what);
        ini = folder / c.what / "TOLVIK.ini";
        WriteSettings("[Serial]\nCom=" + board.SlavePath() + "\n");
        Start(std::make_unique<FixedPortList>(QStringList{}));
        Tick();
        ASSERT_TRUE(link->Connected());
        ASSERT_EQ(board.Read(40).size(), 40u);
        if (!c.writable)
            std::filesystem::remove_all(folder / c.what);

        EXPECT_EQ(form->close(), c.writable);
        EXPECT_FALSE(link->Connected());
        EXPECT_EQ(ticks->Active(), !c.writable);
        EXPECT_EQ(reports.size(), c.writable ? 0u : 1u);
        // A running timer's next tick reopens the link the close left closed.
        Tick();
        EXPECT_EQ(link->Connected(), !c.writable);
        EXPECT_EQ(board.Read(40).size(), c.writable ? 0u : 40u);
        form.reset();
    }
}

TEST_F(PanelTest, SelectorListsSortedPortsAndSelectsTheStoredOneIgnoringCase) {
    WriteSettings("[Serial]\nCom=com3\n");
    Start(std::make_unique<FixedPortList>(QStringList{"COM3", "COM10", "COM2", "COM10"}));
    QStringList entries;
    for (int i = 0; i < Selector()->count(); ++i)
        entries << Selector()->itemText(i);
    EXPECT_EQ(entries, (QStringList{"COM10", "COM10", "COM2", "COM3"}));
    EXPECT_EQ(Selector()->currentText(), "COM3");
    EXPECT_EQ(link->Port(), "com3");
    EXPECT_TRUE(Selector()->AutoApply());
    EXPECT_EQ(form->findChild<QComboBox*>("ComboBox1"), nullptr);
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
    ASSERT_EQ(board.Read(40).size(), 40u);

    Selector()->setFocus();
    const int otherIndex = Selector()->findText(ports[1]);
    PressKey(otherIndex > Selector()->currentIndex() ? Qt::Key_Down : Qt::Key_Up);

    EXPECT_EQ(link->Port(), other.SlavePath());
    EXPECT_TRUE(link->Connected());
    EXPECT_EQ(LinkLampColor(), Lime);
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(other.Drain(), "");
    PressKey(Qt::Key_F2);
    EXPECT_EQ(other.Read(5), "R2=1s");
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
    EXPECT_EQ(link->Port(), absent);
    EXPECT_EQ(Selector()->currentText().toStdString(), absent);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].startsWith("Unable to open com port (win error code: "));
    EXPECT_EQ(LinkLampColor(), Red);
}

TEST_F(PanelTest, UnreadablePortListIsReportedAndTheWindowStillOpens) {
    Start(std::make_unique<FixedPortList>(QStringList{"COM1"}, true));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Registry error (win error code: 2)");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Selector()->count(), 0);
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
        Create(std::make_unique<FixedPortList>(QStringList{"ttyS0", "ttyUSB0"}, !readable, [&] {
            ++reads;
            shownAtRead = form && form->isVisible(); // no form yet while it is being created
        }));
        form->show();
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

        form->hide();
        form->show();
        QApplication::processEvents();
        EXPECT_EQ(reads, 1);
        form.reset();
    }
}

TEST_F(PanelTest, WindowIsLaidOutAsDesigned) {
    Start();
    EXPECT_EQ(form->windowTitle(), "TOLVIK v1.0");
    EXPECT_EQ(form->size(), QSize(696, 159));
    EXPECT_EQ(Button(24)->geometry(), QRect(18 + 7 * 72, 121, 63, 25));
    EXPECT_EQ(Lamp(9)->geometry(), QRect(36 + 7 * 72, 22, 29, 33));
    form->resize(900, 200);
    QApplication::processEvents();
    EXPECT_EQ(form->findChild<QWidget*>("Panel1")->width(), 97);
    EXPECT_EQ(Button(24)->geometry(), QRect(18 + 7 * 72, 121, 63, 25));
    QWidget* tab = Button(1);
    for (int next = 2; next <= 24; ++next) {
        tab = tab->nextInFocusChain();
        while (tab && !qobject_cast<QPushButton*>(tab))
            tab = tab->nextInFocusChain();
        ASSERT_EQ(tab, Button(next));
    }
}

} // namespace
