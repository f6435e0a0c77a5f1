/*
 * Declares the window that owns the link, the settings store and the port list handed to it, and
 * ties them to a relay bank and a link supervisor. It serves both as their lamps through private
 * bases, so other code cannot paint through the window.
 */
#pragma once

#include "app/PortList.h"
#include "link/LinkSupervisor.h"
#include "link/SerialLink.h"
#include "relays/RelayBank.h"
#include "settings/SettingsOutputStore.h"
#include "settings/ini/SettingsStore.h"

#include <QAction>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

namespace Ui {
class TForm1;
}

namespace tolvik {

class LampShape;
class TComComboBox;

// What the window works with; tests pass their own.
struct TForm1Parts {
    std::unique_ptr<SerialLink> ComPort;
    std::unique_ptr<SettingsStore> Settings;
    std::unique_ptr<PortList> Ports;
    LinkSupervisor::SleepFn Sleep; // empty: really sleep
};

// The front panel. Its handlers are thin: the relay bank, the link supervisor and the
// settings code do the work.
class TForm1 : public QWidget, private RelayLamps, private LinkLamp {
    Q_OBJECT
public:
    explicit TForm1(TForm1Parts parts, QWidget* parent = nullptr);
    ~TForm1() override;

    void FormCreate();
    void FormShow();
    void FormClose();
    void Timer2Timer();
    void ComPortAfterOpen();
    void ComPortAfterClose();
    void Button15Click(QObject* Sender);
    void Button16Click(QObject* Sender);
    void Button24Click(QObject* Sender);

    SerialLink& ComPort() { return *ComPort_; }
    RelayBank& Relays() { return bank_; }
    QTimer* Timer2 = nullptr;
    TComComboBox* PortSelector = nullptr;
    // Slot 0 stays null, so the index equals the action's number.
    std::array<QAction*, 25> Action{}; // Action[1] .. Action[24]
    std::array<LampShape*, 9> RelayLamp{};

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PaintRelayLamp(int relay, TColor color) override;
    void PaintLinkLamp(TColor color) override;
    void CreateActions();
    void ApplyFonts();
    void ShowLinkState();

    std::unique_ptr<Ui::TForm1> ui_;
    // Order matters from here on: members are built downwards and destroyed upwards, so the output
    // store, the bank and the supervisor go before the link and settings they were built on.
    std::unique_ptr<SerialLink> ComPort_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<PortList> ports_;
    SettingsOutputStore outputStore_;
    RelayBank bank_;
    LinkSupervisor supervisor_;
};

} // namespace tolvik
