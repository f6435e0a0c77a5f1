// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/AnnouncementBatch.h"
#include "app/control/PanelControl.h"
#include "app/control/PanelOutputStore.h"
#include "app/control/PanelState.h"
#include "app/control/PulseSchedule.h"
#include "app/control/RestingOutputStore.h"
#include "app/control/SwitchJournal.h"
#include "app/control/SwitchLog.h"
#include "app/control/TickSource.h"
#include "link/LinkLamp.h"
#include "link/LinkSupervisor.h"
#include "link/SerialLink.h"
#include "logging/ReportOnce.h"
#include "relays/RelayBank.h"
#include "relays/RelayLamps.h"
#include "settings/InterlockGroups.h"
#include "settings/StartUpStates.h"
#include "settings/ini/SettingsStore.h"

#include <QObject>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace tolvik {

// What the panel works with. The program passes the real ones; tests pass their own and
// keep what they need to look at (a link, a tick source) through a pointer of their own.
struct PanelParts {
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<SettingsStore> settings;
    std::filesystem::path settingsFile; // what the state names; the store is what is written
    std::string settingsFileReason;     // why it is there, for the faces to say
    std::string board;                  // the board's name; empty for the board without one
    bool windowless = false;            // no port list to point at (the service)
    std::unique_ptr<TickSource> ticks;  // empty: Timer2, once a second
    LinkSupervisor::PauseFn pause;      // empty: a timer, so the thread never sleeps
    // Hears what failed on a tick or a replay, where no caller is there to answer.
    // Hears it once when the same failure comes on every tick.
    std::function<void(const std::string& message)> report;
    SwitchLog switchLog; // empty: the systemd journal (WriteToJournal)
    // Runs `then` once an interlock group's dead time has passed. Empty: a timer, so that
    // nothing waits on the thread.
    LinkSupervisor::PauseFn deadTime;
};

// The panel without a face: the relay bank, the link and its supervisor, the settings file
// and the ticks. Every face (the window, the bus, the service) drives it through the same
// operations and draws the one state it announces with Changed, once per change, after the
// change is stored.
class Panel : public QObject, public PanelControl, private RelayLamps, private LinkLamp {
    Q_OBJECT
public:
    explicit Panel(PanelParts parts, QObject* parent = nullptr);
    ~Panel() override;
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Reads the settings file and applies it to the link and the bank; the link stays closed
    // until the first tick. Throws what the file raises.
    void Load();

    // The buttons' operations; a failure propagates to the caller after the state is taken.
    void On(int relay, SwitchSource source = SwitchSource::Button);
    void Off(int relay, SwitchSource source = SwitchSource::Button);
    void Toggle(int relay, SwitchSource source = SwitchSource::Button);

    // A switch of a relay in a pulse ends the pulse: its return is not sent.
    Outcome Switch(Operation operation, std::uint32_t relay,
                   const SwitchCaller& caller = {}) override;
    // The return is timed by a precise timer of its own. Close sends it first; when it falls
    // due while the link is closed, the relay takes its resting state unsent, for the
    // reopening's replay. The stored value is the resting state throughout.
    Outcome Pulse(std::uint32_t relay, std::chrono::milliseconds duration,
                  const SwitchCaller& caller) override;
    Outcome Set(std::uint8_t mask, const SwitchCaller& caller = {}) override;
    void WhenStored(std::uint64_t change, StoreAnswer answer) override;
    // Waits for the relay states on their way to the settings file and handles the results
    // now; false when that takes longer than `bound`.
    [[nodiscard]] bool SettleStores(std::chrono::milliseconds bound);
    const State& Snapshot() const override { return state_; }

    // Sends the return of every pulse, waits for the relay states on their way to the settings
    // file (a few seconds at most: longer raises, and the panel runs on), closes the link, then
    // writes the port name and baud rate. Only when both are done do the ticks stop; a failure
    // propagates and leaves the panel running.
    void Close();

    // Reads the port, the baud rate and the relay names again (a service's reload); the relay
    // states stay what the board was sent. A changed port or rate closes the link, so the
    // next tick opens it anew and replays the states. Throws what the file raises.
    void Reload();

    // The port the user chose (the window's port selector): the link closes on the old port
    // and opens on the new one as the link does, each announced; a failed opening is shown
    // too. Throws what the opening raises.
    void ChoosePort(const std::string& port);

    // What the MQTT bridge reports of its connection, shown by every face.
    void ShowMqtt(const std::optional<MqttStatus>& status);

    const PanelState& State() const { return state_; }
    SerialLink& Link() { return *link_; }

signals:
    void Changed();

private:
    void ShowRelayState(int relay, bool on) override;
    void ShowLinkState(bool open) override;
    // Timer2's tick and the link's events, as the window of old had them.
    void Timer2Timer();
    void ComPortAfterOpen();
    void ComPortAfterClose();
    void Pause(std::chrono::milliseconds pause, std::function<void()> then);
    // Runs one operation; the state is taken once it ends, however it ends.
    template <typename Work> void Operate(Work&& work);
    // From a timer: a failure goes to the report, since no caller waits for it.
    template <typename Work> void OperateReported(Work&& work) noexcept;
    void Settle();
    PanelState Current() const;
    // Before a replay: the first after the start sets the loads [StartUp] names; two relays of
    // an interlock group on leave the lower one on, reported.
    void BeforeReplay();
    void AfterReplay();
    // Of `relays`, leaves only `kept` on (0: none), unsent, for the replay.
    void KeepOnlyOn(std::uint8_t relays, int kept);

    // Interlocks. Every switch of a group's relay takes its turn: after the commands waiting
    // for the group, and, when it switches a relay on, after the others went off and the
    // group's dead time passed.
    enum class Turn { Now, Later };
    struct GroupRun {
        std::deque<std::function<void()>> waiting; // in the order they came
        bool dead = false;                         // the dead time runs
        std::uint8_t wentOff = 0;                  // relays switched off since it began
        std::uint64_t round = 0;                   // which dead time's end counts
    };
    GroupRun* RunOf(int relay);
    // Now: the command runs at once, with the way made when it `turnsOn` its relay. Later:
    // `again` runs it in its turn. Raises when a relay that had to go off first did not.
    Turn TakeTurn(int relay, bool turnsOn, const SwitchCaller& caller, std::function<void()> again);
    // For an operation answered with an outcome: true when it does not run now, `outcome`
    // saying so (done for now, or a failure of the way's offs).
    bool Waits(int relay, bool turnsOn, const SwitchCaller& caller,
               std::function<Outcome()> operation, Outcome& outcome);
    // Switches the others of `relay`'s group off, first; a pulsed-off one ends at rest.
    void MakeWay(int relay, const SwitchCaller& caller);
    void AfterSent(int relay, bool on);
    void StartDeadTime(std::size_t group, std::uint8_t wentOff);
    void EndDeadTime(std::size_t group, std::uint64_t round);
    // What runs a waiting operation in its turn: its failure goes to the report.
    std::function<void()> Again(std::function<Outcome()> operation);
    bool HasWaiting(int relay);
    // Why a state puts two relays of a group on; empty when it does not.
    std::string Conflict(std::uint8_t loads) const;
    // Runs a switch of `relay`; when it goes out, a pulse of that relay ends unreturned.
    template <typename Work> void Overriding(int relay, Work&& work);
    bool IsPulsing(int relay) const;
    void SetPulsing(int relay, bool pulsing);
    void ArmReturn(int relay, std::chrono::milliseconds duration);
    // Sends the relay's resting state, or takes it unsent while the link is closed.
    void ReturnFromPulse(int relay);
    // Writes one record of the switching log, with the port, the name and the relays as sent.
    void Note(SwitchRecord::Kind kind, int relay, bool on, const SwitchCaller& caller,
              std::chrono::milliseconds duration = {});
    // A button's or key's switch, once it went out.
    template <typename Work> void SwitchHere(int relay, SwitchSource source, Work&& work);

    std::unique_ptr<SerialLink> link_;
    std::unique_ptr<SettingsStore> settings_;
    std::filesystem::path settingsFile_;
    std::string settingsFileReason_;
    std::string board_;
    bool windowless_ = false;
    std::function<void(const std::string&)> report_;
    SwitchJournal journal_;
    QTimer* pauseTimer_ = nullptr;
    std::function<void()> afterPause_;
    PanelOutputStore outputStore_;
    RestingOutputStore restingStore_;
    RelayBank bank_;
    LinkSupervisor supervisor_;
    std::unique_ptr<TickSource> ticks_;
    RelayNames names_;
    std::optional<StartUpStates> startUp_; // until the first replay
    Interlocks interlocks_;
    std::vector<GroupRun> groupRuns_; // one per interlock group
    LinkSupervisor::PauseFn deadTime_;
    bool inTurn_ = false;        // a waiting command runs in its turn
    std::uint8_t replayOns_ = 0; // go on after the replay, once their group's dead time passed
    bool relaysShown_ = false;
    ReportOnce<std::string> standingFailure_;
    std::optional<MqttStatus> mqtt_;
    AnnouncementBatch batch_; // the state is taken when the outermost operation ends
    PanelState state_;
    PulseSchedule pulses_;
};

} // namespace tolvik
