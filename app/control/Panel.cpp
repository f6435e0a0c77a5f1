// SPDX-License-Identifier: MIT
#include "app/control/Panel.h"

#include "app/control/SwitchForCaller.h"
#include "link/EComPort.h"
#include "settings/Settings.h"

#include <QPointer>
#include <QTimer>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tolvik {

namespace {

// How long a close waits for the relay states on their way to the settings file.
constexpr std::chrono::seconds CloseWait{5};
// When a pulse's return did not go out, the next try.
constexpr std::chrono::milliseconds RetryReturn{1000};

} // namespace

template <typename Work> void Panel::Operate(Work&& work) {
    ++depth_;
    try {
        work();
    } catch (...) {
        --depth_;
        Settle();
        throw;
    }
    --depth_;
    Settle();
}

template <typename Work> void Panel::OperateReported(Work&& work) noexcept {
    std::string failure;
    try {
        Operate(std::forward<Work>(work));
    } catch (const std::exception& raised) {
        failure = raised.what();
        if (failure.empty())
            failure = "Unknown failure";
    } catch (...) {
        failure = "Unknown failure";
    }
    // The same failure every second is one report, until a tick completes or it changes.
    const bool news = !failure.empty() && failure != standingFailure_;
    standingFailure_ = failure;
    Settle();
    if (news && report_)
        report_(failure);
}

Panel::Panel(PanelParts parts, QObject* parent)
    : QObject(parent), link_(std::move(parts.link)), settings_(std::move(parts.settings)),
      settingsFile_(std::move(parts.settingsFile)),
      settingsFileReason_(std::move(parts.settingsFileReason)), report_(std::move(parts.report)),
      switchLog_(parts.switchLog ? std::move(parts.switchLog) : SwitchLog(WriteToJournal)),
      outputStore_(*settings_,
                   [this](const std::string& message) {
                       if (report_)
                           report_(message);
                   }),
      restingStore_(outputStore_), bank_(*link_, *this, restingStore_),
      supervisor_(*link_, bank_, *this,
                  parts.pause ? std::move(parts.pause)
                              : LinkSupervisor::PauseFn([this](auto pause, auto then) {
                                    Pause(pause, std::move(then));
                                })),
      ticks_(parts.ticks ? std::move(parts.ticks) : OneSecondTimer(this)) {
    // A store's result may change what the panel shows (a failure that lasts).
    outputStore_.AfterResult = [this] { Settle(); };
    link_->OnAfterOpen = [this] { ComPortAfterOpen(); };
    link_->OnAfterClose = [this] { ComPortAfterClose(); };
    supervisor_.AfterReplay = [this] {
        Note(SwitchRecord::Kind::Replay, 0, false, SwitchSource::Replay);
    };
    state_ = Current();
    ticks_->Start([this] { OperateReported([this] { Timer2Timer(); }); });
}

Panel::~Panel() {
    // A panel that ends without Close (a service on its signal) leaves the board at rest too.
    ++depth_; // nobody is to hear of it
    try {
        for (int relay = 1; relay <= RelayCount; ++relay)
            ReturnFromPulse(relay);
    } catch (...) {
        // The file holds the rest already: the next start's replay sends it.
    }
    // The link closes as it is destroyed, after this body: nobody is to hear of it.
    link_->OnAfterOpen = nullptr;
    link_->OnAfterClose = nullptr;
}

void Panel::Load() {
    Operate([this] {
        const Settings settings = LoadSettings(*settings_);
        link_->SetPort(settings.port);
        link_->SetBaudRate(settings.baudRate);
        bank_.LoadOutputValue(settings.outputValue);
        names_ = LoadRelayNames(*settings_);
    });
}

template <typename Work> void Panel::SwitchHere(int relay, SwitchSource source, Work&& work) {
    const bool goesOut = IsRelayNumber(relay) && link_->Connected();
    Operate([&] {
        Overriding(relay, [&] {
            work();
            return true; // a write that fails raises
        });
    });
    if (goesOut)
        Note(SwitchRecord::Kind::Switch, relay, bank_.IsOn(relay), source);
}

void Panel::On(int relay, SwitchSource source) {
    SwitchHere(relay, source, [&] { bank_.On(relay); });
}

void Panel::Off(int relay, SwitchSource source) {
    SwitchHere(relay, source, [&] { bank_.Off(relay); });
}

void Panel::Toggle(int relay, SwitchSource source) {
    SwitchHere(relay, source, [&] { bank_.Toggle(relay); });
}

void Panel::Note(SwitchRecord::Kind kind, int relay, bool on, const SwitchCaller& caller,
                 std::chrono::milliseconds duration) {
    SwitchRecord record;
    record.kind = kind;
    record.relay = relay;
    record.on = on;
    record.duration = duration;
    record.caller = caller;
    if (record.relay != 0)
        record.relayName = names_.at(static_cast<std::size_t>(record.relay));
    record.port = link_->Port();
    record.value = bank_.OutputValue();
    record.caller.identify = nullptr;
    if (!caller.identify) {
        Record(record);
        return;
    }
    try {
        caller.identify(
            [panel = QPointer<Panel>(this), record](std::uint32_t pid, const std::string& process) {
                if (panel.isNull())
                    return;
                SwitchRecord identified = record;
                identified.caller.pid = pid;
                identified.caller.process = process;
                panel->Record(identified);
            });
    } catch (...) {
        // The log is a witness, never a reason for a switch to fail.
    }
}

void Panel::Record(const SwitchRecord& record) {
    try {
        switchLog_(record);
    } catch (...) {
        // The log is a witness, never a reason for a switch to fail.
    }
}

namespace {

// Whether the switch an outcome answers went out to the board.
bool WentOut(const PanelControl::Outcome& outcome) {
    return outcome.failure == PanelControl::Failure::None ||
           outcome.failure == PanelControl::Failure::StoreFailed;
}

} // namespace

PanelControl::Outcome Panel::Switch(Operation operation, std::uint32_t relay,
                                    const SwitchCaller& caller) {
    Outcome outcome;
    // SwitchForCaller catches everything, so the state is still taken once.
    Operate([&] {
        if (relay > static_cast<std::uint32_t>(RelayCount)) {
            outcome = SwitchForCaller(bank_, *link_, operation, relay);
            return;
        }
        Overriding(static_cast<int>(relay), [&] {
            outcome = SwitchForCaller(bank_, *link_, operation, relay);
            return WentOut(outcome);
        });
    });
    if (WentOut(outcome))
        Note(SwitchRecord::Kind::Switch, static_cast<int>(relay),
             bank_.IsOn(static_cast<int>(relay)), caller);
    if (outcome.failure == Failure::None)
        outcome.store = outputStore_.LastChange();
    return outcome;
}

void Panel::WhenStored(std::uint64_t change, StoreAnswer answer) {
    outputStore_.WhenStored(change, std::move(answer));
}

bool Panel::SettleStores(std::chrono::milliseconds bound) {
    return outputStore_.Settle(bound);
}

template <typename Work> void Panel::Overriding(int relay, Work&& work) {
    if (!IsRelayNumber(relay) || !IsPulsing(relay) || !link_->Connected()) {
        work(); // nothing of a pulse to end: a closed link sends nothing
        return;
    }
    // Cleared first, so the store of this switch holds what it sent.
    SetPulsing(relay, false);
    bool sent = false;
    try {
        sent = work();
    } catch (const EComPort&) {
        SetPulsing(relay, true); // nothing went out: the pulse goes on
        throw;
    }
    if (!sent) {
        SetPulsing(relay, true);
        return;
    }
    pulseTimers_.at(static_cast<std::size_t>(relay))->stop();
}

bool Panel::IsPulsing(int relay) const {
    return (restingStore_.Pulsing() & RelayBank::RelayMask.at(static_cast<std::size_t>(relay))) !=
           0;
}

void Panel::SetPulsing(int relay, bool pulsing) {
    const std::uint8_t mask = RelayBank::RelayMask.at(static_cast<std::size_t>(relay));
    const std::uint8_t now = restingStore_.Pulsing();
    restingStore_.SetPulsing(static_cast<std::uint8_t>(pulsing ? now | mask : now & ~mask));
}

PanelControl::Outcome Panel::Pulse(std::uint32_t relay, std::chrono::milliseconds duration,
                                   const SwitchCaller& caller) {
    if (relay < 1 || relay > static_cast<std::uint32_t>(RelayCount))
        return SwitchForCaller(bank_, *link_, Operation::On, relay); // refuses it by name
    if (duration < ShortestPulse || duration > LongestPulse)
        return {Failure::InvalidArgument, "A pulse lasts 10 ms to 1 hour (3600000 ms); " +
                                              std::to_string(duration.count()) +
                                              " ms is outside that"};
    const int number = static_cast<int>(relay);
    if (IsPulsing(number))
        return {Failure::Busy, "Relay " + std::to_string(relay) +
                                   " is already in a pulse: wait for it to return, or switch it"};
    Outcome outcome;
    Operate([&] {
        const bool resting = bank_.IsOn(number);
        SetPulsing(number, true);
        outcome = SwitchForCaller(bank_, *link_, resting ? Operation::Off : Operation::On, relay);
        if (bank_.IsOn(number) == resting) {
            SetPulsing(number, false); // nothing went out: there is nothing to return
            return;
        }
        ArmReturn(number, duration);
        Note(SwitchRecord::Kind::PulseStart, number, !resting, caller, duration);
    });
    if (outcome.failure == Failure::None)
        outcome.store = outputStore_.LastChange();
    return outcome;
}

void Panel::ArmReturn(int relay, std::chrono::milliseconds duration) {
    QTimer*& timer = pulseTimers_.at(static_cast<std::size_t>(relay));
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this,
                [this, relay] { OperateReported([this, relay] { ReturnFromPulse(relay); }); });
    }
    pulseReturns_.at(static_cast<std::size_t>(relay)) = std::chrono::system_clock::now() + duration;
    timer->start(duration);
}

void Panel::ReturnFromPulse(int relay) {
    if (!IsPulsing(relay))
        return;
    pulseTimers_.at(static_cast<std::size_t>(relay))->stop();
    const bool resting = !bank_.IsOn(relay);
    SetPulsing(relay, false);
    if (!link_->Connected()) {
        // Nothing can be sent: the relay waits at rest for the reopening's replay.
        bank_.RelayState.at(static_cast<std::size_t>(relay)) = resting ? 1 : 0;
        bank_.ShowRelays();
        Note(SwitchRecord::Kind::PulseEndUnsent, relay, resting, SwitchSource::Pulse);
        return;
    }
    try {
        if (resting)
            bank_.On(relay);
        else
            bank_.Off(relay);
    } catch (const EComPort&) {
        // Not sent: the board is still pulsed, and shown so; the return is tried again in a
        // second, or goes with the replay once the link has closed meanwhile.
        SetPulsing(relay, true);
        ArmReturn(relay, RetryReturn);
        throw;
    }
    Note(SwitchRecord::Kind::PulseEnd, relay, resting, SwitchSource::Pulse);
}

PanelControl::Outcome Panel::Set(std::uint8_t mask, const SwitchCaller& caller) {
    Outcome outcome;
    std::string done;
    Operate([&] {
        for (int relay = 1; relay <= RelayCount; ++relay) {
            const bool on = (mask & RelayBank::RelayMask.at(static_cast<std::size_t>(relay))) != 0;
            if (bank_.IsOn(relay) == on) {
                // A pulse that already shows the mask ends here: its return would leave it.
                if (IsPulsing(relay) && link_->Connected()) {
                    SetPulsing(relay, false);
                    pulseTimers_.at(static_cast<std::size_t>(relay))->stop();
                    bank_.ShowRelays();
                }
                continue;
            }
            Overriding(relay, [&] {
                outcome = SwitchForCaller(bank_, *link_, on ? Operation::On : Operation::Off,
                                          static_cast<std::uint32_t>(relay));
                return WentOut(outcome);
            });
            if (!WentOut(outcome))
                break;
            Note(SwitchRecord::Kind::Switch, relay, on, caller);
            if (!done.empty())
                done += ", ";
            done += std::to_string(relay) + (on ? " on" : " off");
            if (outcome.failure != Failure::None)
                break;
        }
    });
    if (outcome.failure == Failure::None)
        outcome.store = outputStore_.LastChange();
    else
        outcome.message += done.empty() ? "; nothing was switched" : "; relays switched: " + done;
    return outcome;
}

void Panel::Close() {
    // The board is left at rest: each pulse returns before the link closes, and its store
    // goes with the others below.
    Operate([this] {
        for (int relay = 1; relay <= RelayCount; ++relay)
            ReturnFromPulse(relay);
    });
    // The save below writes the same file: the last relay states go first, and a failure of
    // theirs is reported before the panel goes.
    if (!SettleStores(CloseWait))
        throw std::runtime_error("The relay states are still being written to the settings file: "
                                 "the disk is slow; close the window again in a moment");
    Operate([this] {
        // A replay still waiting for its pause would go to a link about to close.
        if (pauseTimer_)
            pauseTimer_->stop();
        afterPause_ = nullptr;
        link_->SetConnected(false);
        SaveSettings(*settings_, Settings{link_->Port(), link_->BaudRate(), bank_.OutputValue()});
    });
    // The close is done: a tick now would reopen the link and replay into a closing panel.
    ticks_->Stop();
}

void Panel::Refresh() {
    Settle();
}

void Panel::ShowMqtt(const MqttStatus& status) {
    mqtt_ = status;
    Settle();
}

void Panel::Timer2Timer() {
    supervisor_.Tick();
    // With the link open no tick stores anything: a file left behind by a failed write
    // catches up here, as it does with the port absent.
    outputStore_.CatchUp();
}

void Panel::ComPortAfterOpen() {
    supervisor_.AfterOpen();
}

void Panel::ComPortAfterClose() {
    supervisor_.AfterClose();
}

void Panel::Pause(std::chrono::milliseconds pause, std::function<void()> then) {
    if (!pauseTimer_) {
        pauseTimer_ = new QTimer(this);
        pauseTimer_->setSingleShot(true);
        connect(pauseTimer_, &QTimer::timeout, this, [this] {
            if (auto resume = std::exchange(afterPause_, nullptr))
                OperateReported(resume);
        });
    }
    afterPause_ = std::move(then);
    pauseTimer_->start(pause);
}

void Panel::ShowRelayState(int, bool) {
    relaysShown_ = true;
    Settle();
}

void Panel::ShowLinkState(bool) {
    // The state reads the link itself, so the lamp and its text come from one place.
    Settle();
}

void Panel::Settle() {
    if (depth_ > 0)
        return;
    PanelState now = Current();
    if (now == state_)
        return;
    state_ = std::move(now);
    emit Changed();
}

PanelState Panel::Current() const {
    PanelState state;
    state.relays = bank_.OutputValue();
    state.relaysShown = relaysShown_;
    state.linkOpen = link_->Connected();
    if (!state.linkOpen)
        state.linkFailure = link_->LastOpenFailure();
    state.port = link_->Port();
    state.baudRate = link_->BaudRate();
    state.settingsFile = settingsFile_;
    state.settingsFileReason = settingsFileReason_;
    state.names = names_;
    state.standingFailure = standingFailure_.empty() ? outputStore_.Failing() : standingFailure_;
    state.mqtt = mqtt_;
    state.pulsing = restingStore_.Pulsing();
    for (int relay = 1; relay <= RelayCount; ++relay)
        if (state.IsPulsing(relay))
            state.pulseReturns.at(static_cast<std::size_t>(relay)) =
                pulseReturns_.at(static_cast<std::size_t>(relay));
    return state;
}

} // namespace tolvik
