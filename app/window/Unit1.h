// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/PanelControl.h"
#include "app/control/PanelOutputStore.h"
#include "app/control/TickSource.h"
#include "app/window/PortList.h"
#include "link/LinkLamp.h"
#include "link/LinkSupervisor.h"
#include "link/SerialLink.h"
#include "relays/RelayBank.h"
#include "settings/RelayNames.h"
#include "settings/ini/SettingsStore.h"

#include <QWidget>
#include <array>
#include <chrono>
#include <memory>

class QPushButton;

namespace Ui {
class TForm1;
}

namespace tolvik {

class LampShape;
class TComComboBox;

// What the window works with. The program passes the real ones; tests pass their own and
// keep what they need to look at (a link, a tick source) through a pointer of their own.
struct TForm1Parts {
    std::unique_ptr<SerialLink> ComPort;
    std::unique_ptr<SettingsStore> Settings;
    std::unique_ptr<PortList> Ports;
    LinkSupervisor::SleepFn Sleep;     // empty: really sleep
    std::unique_ptr<TickSource> Ticks; // empty: Timer2, once a second
};

// The front panel. Its handlers are thin: the relay bank, the link supervisor and the
// settings code do the work. Everything reaches it through widgets, keys and its parts, and
// other programs through Remote().
class TForm1 : public QWidget, private RelayLamps, private LinkLamp, private PanelControl {
    Q_OBJECT
public:
    explicit TForm1(TForm1Parts parts, QWidget* parent = nullptr);
    ~TForm1() override;

    PanelControl& Remote() { return *this; }
    // Waits for the relay states on their way to the settings file and handles the results
    // now; false when that takes longer than `bound`.
    [[nodiscard]] bool SettleStores(std::chrono::milliseconds bound);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FillPortSelector();
    void AfterFirstShow();
    void Timer2Timer();
    void ComPortAfterOpen();
    void ComPortAfterClose();
    void Button15Click(QObject* Sender);
    void Button16Click(QObject* Sender);
    void Button24Click(QObject* Sender);

    void PaintRelayLamp(int relay, TColor color) override;
    void PaintLinkLamp(TColor color) override;
    Outcome Switch(Operation operation, std::uint32_t relay) override;
    void WhenStored(std::uint64_t change, StoreAnswer answer) override;
    State Snapshot() const override;
    void Raise() override;
    void CreateActions();
    void ApplyFonts();
    void FitCaptions();
    void ShowLinkState();
    // Captions, tooltips and accessible names from the relay names; again after they change.
    void ShowRelayNames();
    void ShowRelayLampTexts();
    std::array<std::array<QPushButton*, RelayCount>, 3> GroupButtons() const;
    // The relays' lamps as the form places them; index 0 is unused.
    std::array<LampShape*, RelayCount + 1> RelayLamps() const;

    std::unique_ptr<Ui::TForm1> ui_;
    std::unique_ptr<SerialLink> ComPort_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<PortList> ports_;
    std::unique_ptr<TickSource> Timer2_;
    PanelOutputStore outputStore_;
    RelayBank bank_;
    LinkSupervisor supervisor_;
    RelayNames names_;
    TComComboBox* PortSelector_ = nullptr;
    bool shown_ = false;
    bool portListDue_ = false; // the selector waits for the list until the first show
    bool relayLampsPainted_ = false;
    std::array<LampShape*, RelayCount + 1> RelayLamp_{}; // RelayLamp_[1] .. RelayLamp_[8]
};

} // namespace tolvik
