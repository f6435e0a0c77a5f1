// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/Panel.h"
#include "app/control/PanelState.h"
#include "app/control/TickSource.h"
#include "app/window/PortList.h"
#include "link/LinkSupervisor.h"
#include "link/SerialLink.h"
#include "settings/ini/SettingsStore.h"

#include <QWidget>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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
    std::filesystem::path SettingsFile; // as the panel names it
    std::string SettingsFileReason;     // why it is there
    std::string Board;                  // the board's name; empty for the board without one
    std::unique_ptr<PortList> Ports;
    LinkSupervisor::PauseFn Pause;     // empty: a timer before each replay
    std::unique_ptr<TickSource> Ticks; // empty: Timer2, once a second
};

// The front panel: the face of a Panel. Its handlers are thin: the panel does the work, and
// the window draws the panel's state whenever it changes. Other programs reach the same
// panel through Remote().
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // A window that owns its panel, made of these parts.
    explicit TForm1(TForm1Parts parts, QWidget* parent = nullptr);
    // The face of a panel made elsewhere (the program's PanelHost), which outlives the window.
    TForm1(Panel& panel, std::unique_ptr<PortList> ports, QWidget* parent = nullptr);
    ~TForm1() override;

    Panel& Remote() { return *panel_; }
    // Brings the window to the front, restored when minimized (a second start, a bus call).
    void BringToFront();
    // Waits for the relay states on their way to the settings file and handles the results
    // now; false when that takes longer than `bound`.
    [[nodiscard]] bool SettleStores(std::chrono::milliseconds bound) {
        return panel_->SettleStores(bound);
    }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void FormCreate();
    void FormShow();
    void FormClose();
    void FillPortSelector();
    void AfterFirstShow();
    void Button15Click(QObject* Sender);
    void Button16Click(QObject* Sender);
    void Button24Click(QObject* Sender);

    void CreateActions();
    void ApplyFonts();
    void FitCaptions();
    // Captions, tooltips and accessible names from the relay names.
    void ShowRelayNames();
    // Draws the panel's state: lamp colours, their tooltips and accessible texts together.
    void Render();
    void RenderRelayLamps(const PanelState& state);
    void RenderLinkLamp(const PanelState& state);
    std::array<std::array<QPushButton*, RelayCount>, 3> GroupButtons() const;
    // The relays' lamps as the form places them; index 0 is unused.
    std::array<LampShape*, RelayCount + 1> RelayLamps() const;

    std::unique_ptr<Ui::TForm1> ui_;
    std::unique_ptr<PortList> ports_;
    std::unique_ptr<Panel> ownPanel_; // when the window was given parts, not a panel
    Panel* panel_ = nullptr;
    TComComboBox* PortSelector_ = nullptr;
    bool shown_ = false;
    bool portListDue_ = false; // the selector waits for the list until the first show
    std::array<LampShape*, RelayCount + 1> RelayLamp_{}; // RelayLamp_[1] .. RelayLamp_[8]

    // What each lamp was last drawn from: a switch redraws the one lamp it changed, and its
    // texts are made only then (eight lamps' texts cost the time the command takes to reach
    // the board's end of a pseudo-terminal, which waits for this thread).
    struct RelayLampInputs {
        bool shown = false;
        bool on = false;
        bool linkOpen = false;
        bool pulsing = false;
        std::chrono::system_clock::time_point pulseReturn;
        std::string name;
        bool operator==(const RelayLampInputs&) const = default;
    };
    struct LinkLampInputs {
        bool open = false;
        std::optional<OpenFailure> failure;
        std::string port;
        TBaudRate baudRate = TBaudRate::br9600;
        std::string standingFailure;
        std::optional<MqttStatus> mqtt;
        bool operator==(const LinkLampInputs&) const = default;
    };
    std::array<std::optional<RelayLampInputs>, RelayCount + 1> drawnRelayLamps_{};
    std::optional<LinkLampInputs> drawnLinkLamp_;
};

} // namespace tolvik
