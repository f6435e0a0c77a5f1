// SPDX-License-Identifier: MIT
#pragma once

#include "app/report/FailureReport.h"
#include "app/window/LampShape.h"
#include "app/window/PortList.h"
#include "app/window/TComComboBox.h"
#include "app/window/Unit1.h"
#include "link/TComPort.h"
#include "settings/ini/IniFile.h"
#include "tests/app/QtPrinters.h"
#include "tests/support/GatedSettingsStore.h"
#include "tests/support/ManualTicks.h"
#include "tests/support/NoPause.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tolvik::testing {

// A port list with fixed entries (or names alone), or one that cannot be read; onRead hears
// of every reading.
class FixedPortList : public PortList {
public:
    explicit FixedPortList(std::vector<PortEntry> entries, bool fail = false,
                           std::function<void()> onRead = {})
        : entries_(std::move(entries)), fail_(fail), onRead_(std::move(onRead)) {}
    explicit FixedPortList(const QStringList& names, bool fail = false,
                           std::function<void()> onRead = {})
        : FixedPortList(EntriesNamed(names), fail, std::move(onRead)) {}
    std::vector<PortEntry> Entries() const override {
        if (onRead_)
            onRead_();
        if (fail_)
            throw std::runtime_error("Registry error (win error code: 2)");
        return entries_;
    }

    static std::vector<PortEntry> EntriesNamed(const QStringList& names) {
        std::vector<PortEntry> entries;
        for (const QString& name : names)
            entries.push_back(PortEntry{name, {}, {}, {}, {}, {}});
        return entries;
    }

private:
    std::vector<PortEntry> entries_;
    bool fail_;
    std::function<void()> onRead_;
};

inline const QColor Lime = QColor::fromRgb(0, 255, 0);
inline const QColor Red = QColor::fromRgb(255, 0, 0);

// The real window on the offscreen platform, over a real link to a pseudo-terminal and a
// real settings file in a temp folder. Timer2 ticks only when the test says so.
class PanelFixture : public ::testing::Test {
protected:
    TempFolder folder;
    PseudoTerminal board;
    std::filesystem::path ini = folder / "TOLVIK.ini";
    std::vector<QString> reports;
    ReportSink previousSink;
    std::unique_ptr<TForm1> form;
    TComPort* link = nullptr;     // owned by the form
    ManualTicks* ticks = nullptr; // owned by the form
    // Set before Create: the settings file's writes can be held and are counted.
    bool gateSettings = false;
    std::string boardName; // the board the window is for; empty for the board without a name
    GatedSettingsStore* gate = nullptr; // owned by the form

    void SetUp() override {
        previousSink =
            SetReportSink([this](const QString&, const QString& text) { reports.push_back(text); });
    }
    void TearDown() override {
        form.reset();
        SetReportSink(previousSink);
    }

    void WriteSettings(const std::string& text) { WriteWholeFile(ini, text); }
    // The file once the relay states on their way to it are written: switching does not
    // wait for the disk.
    std::string SettingsText() const {
        SettleStores();
        return ReadWholeFile(ini);
    }
    std::string Stored(const std::string& section, const std::string& key) const {
        SettleStores();
        return IniFile(ini).ReadString(section, key, "<missing>");
    }
    void SettleStores() const {
        if (form) {
            EXPECT_TRUE(form->SettleStores(std::chrono::seconds(20))) << "a store never ended";
        }
    }

    // The window created, not yet shown; over a link to a real device unless one is given.
    void Create(std::unique_ptr<PortList> ports = nullptr,
                std::unique_ptr<TComPort> ownedLink = nullptr) {
        if (!ports)
            ports = std::make_unique<FixedPortList>(QStringList{});
        TForm1Parts parts;
        if (!ownedLink)
            ownedLink = std::make_unique<TComPort>();
        link = ownedLink.get();
        parts.ComPort = std::move(ownedLink);
        parts.Settings = std::make_unique<IniFile>(ini);
        parts.SettingsFile = ini;
        parts.Board = boardName;
        if (gateSettings) {
            auto gated = std::make_unique<GatedSettingsStore>(std::move(parts.Settings));
            gate = gated.get();
            parts.Settings = std::move(gated);
        }
        parts.Ports = std::move(ports);
        parts.Pause = testing::NoPause;
        auto ownedTicks = std::make_unique<ManualTicks>();
        ticks = ownedTicks.get();
        parts.Ticks = std::move(ownedTicks);
        form = std::make_unique<TForm1>(std::move(parts));
    }

    void Start(std::unique_ptr<PortList> ports = nullptr,
               std::unique_ptr<TComPort> ownedLink = nullptr) {
        Create(std::move(ports), std::move(ownedLink));
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // A start with the board on the line and the first tick done, replay read off.
    void StartConnected(int storedValue = 0) {
        WriteSettings("[Serial]\nCom=" + board.SlavePath() +
                      "\n[Output]\nValue=" + std::to_string(storedValue) + "\n");
        Start();
        Tick();
        ASSERT_TRUE(link->Connected());
        ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);
    }

    void Tick() { ticks->Tick(); }

    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, key, modifiers);
    }

    LampShape* Lamp(int shape) const {
        return form->findChild<LampShape*>(QStringLiteral("Shape%1").arg(shape));
    }
    QColor RelayLampColor(int relay) const { return Lamp(relay + 1)->brushColor(); }
    QColor LinkLampColor() const { return Lamp(1)->brushColor(); }
    TComComboBox* Selector() const { return form->findChild<TComComboBox*>("PortSelector"); }
    QPushButton* Button(int number) const {
        return form->findChild<QPushButton*>(QStringLiteral("Button%1").arg(number));
    }
};

} // namespace tolvik::testing
