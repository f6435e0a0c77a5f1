// SPDX-License-Identifier: MIT
#include "app/control/Panel.h"

#include "app/control/SwitchForCaller.h"
#include "link/EComPort.h"
#include "settings/InvertedRelays.h"
#include "settings/Settings.h"
#include "settings/ini/EIniFileException.h"

#include <QTimer>
#include <bit>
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
    try {
        const AnnouncementBatch::Scope scope(batch_);
        work();
    } catch (...) {
        Settle();
        throw;
    }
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
    const bool news = standingFailure_.IsNew(failure) && !failure.empty();
    Settle();
    if (news && report_)
        report_(failure);
}

Panel::Panel(PanelParts parts, QObject* parent)
    : QObject(parent), link_(std::move(parts.link)), settings_(std::move(parts.settings)),
      settingsFile_(std::move(parts.settingsFile)),
      settingsFileReason_(std::move(parts.settingsFileReason)), board_(std::move(parts.board)),
      windowless_(parts.windowless), report_(std::move(parts.report)),
      journal_(parts.switchLog ? std::move(parts.switchLog) : SwitchLog(WriteToJournal)),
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
      ticks_(parts.ticks ? std::move(parts.ticks) : OneSecondTimer(this)),
      pulses_([this](int relay) { OperateReported([this, relay] { ReturnFromPulse(relay); }); }) {
    // A store's result may change what the panel shows (a failure that lasts).
    outputStore_.AfterResult = [this] { Settle(); };
    link_->OnAfterOpen = [this] { ComPortAfterOpen(); };
    link_->OnAfterClose = [this] { ComPortAfterClose(); };
    supervisor_.BeforeReplay = [this] { BeforeReplay(); };
    supervisor_.AfterReplay = [this] {
        Note(SwitchRecord::Kind::Replay, 0, false, SwitchSource::Replay);
        AfterReplay();
    };
    bank_.AfterSend = [this](int relay, bool on) { AfterSent(relay, on); };
    deadTime_ = parts.deadTime
                    ? std::move(parts.deadTime)
                    : LinkSupervisor::PauseFn([this](auto pause, auto then) {
                          QTimer::singleShot(pause, Qt::PreciseTimer, this, std::move(then));
                      });
    state_ = Current();
    ticks_->Start([this] { OperateReported([this] { Timer2Timer(); }); });
}

Panel::~Panel() {
    // A panel that ends without Close (a service on its signal) leaves the board at rest too.
    batch_.CloseForGood(); // nobody is to hear of it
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
        bank_.SetInverted(LoadInvertedRelays(*settings_, settingsFile_));
        bank_.LoadOutputValue(settings.outputValue);
        names_ = LoadRelayNames(*settings_);
        startUp_ = LoadStartUpStates(*settings_, settingsFile_);
        interlocks_ = LoadInterlocks(*settings_, settingsFile_);
        groupRuns_.assign(interlocks_.groups.size(), GroupRun{});
        std::vector<std::uint8_t> groups;
        for (const InterlockGroup& group : interlocks_.groups)
            groups.push_back(group.relays);
        bank_.SetInterlocks(std::move(groups));
    });
}

void Panel::Reload() {
    Operate([this] {
        const Settings settings = LoadSettings(*settings_);
        names_ = LoadRelayNames(*settings_);
        if (settings.port == link_->Port() && settings.baudRate == link_->BaudRate())
            return;
        // As at a close: each pulse returns on the old port, a replay waiting for its pause is
        // dropped, and the link closes, so the new port is opened by the supervisor, with the
        // replay that follows every opening.
        for (int relay = 1; relay <= RelayCount; ++relay)
            ReturnFromPulse(relay);
        if (pauseTimer_)
            pauseTimer_->stop();
        afterPause_ = nullptr;
        link_->SetConnected(false);
        link_->SetPort(settings.port);
        link_->SetBaudRate(settings.baudRate);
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
    if (TakeTurn(relay, true, source, Again([this, relay, source] {
                     return Switch(Operation::On, static_cast<std::uint32_t>(relay), source);
                 })) == Turn::Later)
        return;
    SwitchHere(relay, source, [&] { bank_.On(relay); });
}

void Panel::Off(int relay, SwitchSource source) {
    if (TakeTurn(relay, false, source, Again([this, relay, source] {
                     return Switch(Operation::Off, static_cast<std::uint32_t>(relay), source);
                 })) == Turn::Later)
        return;
    SwitchHere(relay, source, [&] { bank_.Off(relay); });
}

void Panel::Toggle(int relay, SwitchSource source) {
    const bool turnsOn = IsRelayNumber(relay) && !bank_.IsOn(relay);
    if (TakeTurn(relay, turnsOn, source, Again([this, relay, source] {
                     return Switch(Operation::Toggle, static_cast<std::uint32_t>(relay), source);
                 })) == Turn::Later)
        return;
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
    journal_.Write(std::move(record));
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
    if (IsRelayNumber(static_cast<int>(relay))) {
        const int number = static_cast<int>(relay);
        const bool turnsOn =
            operation == Operation::On || (operation == Operation::Toggle && !bank_.IsOn(number));
        SwitchCaller later = caller;
        later.identify = nullptr; // the face that asked may be gone by then
        if (Waits(
                number, turnsOn, caller,
                [this, operation, relay, later] { return Switch(operation, relay, later); },
                outcome))
            return outcome;
    }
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
    pulses_.Cancel(relay);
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
    if (!IsRelayNumber(relay))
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
    SwitchCaller later = caller;
    later.identify = nullptr;
    if (Waits(
            number, !bank_.IsOn(number), caller,
            [this, relay, duration, later] { return Pulse(relay, duration, later); }, outcome))
        return outcome;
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
    pulses_.Arm(relay, duration);
}

void Panel::ReturnFromPulse(int relay) {
    if (!IsPulsing(relay))
        return;
    pulses_.Cancel(relay);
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
    if (const std::string conflict = Conflict(mask); !conflict.empty())
        return {Failure::InvalidArgument, conflict + ": nothing was switched"};
    Outcome outcome;
    std::string done;
    SwitchCaller later = caller;
    later.identify = nullptr;
    Operate([&] {
        for (int relay = 1; relay <= RelayCount; ++relay) {
            const bool on = (mask & RelayBank::RelayMask.at(static_cast<std::size_t>(relay))) != 0;
            const auto operation = on ? Operation::On : Operation::Off;
            // A relay whose group has commands waiting takes its turn behind them, even when
            // it shows the mask now.
            if (HasWaiting(relay) || (bank_.IsOn(relay) != on && link_->Connected())) {
                Outcome waiting;
                if (Waits(
                        relay, on && !bank_.IsOn(relay), caller,
                        [this, operation, relay, later] {
                            return Switch(operation, static_cast<std::uint32_t>(relay), later);
                        },
                        waiting)) {
                    if (waiting.failure != Failure::None) {
                        outcome = waiting;
                        break;
                    }
                    if (!done.empty())
                        done += ", ";
                    done += std::to_string(relay) + (on ? " on" : " off") + " in its turn";
                    continue;
                }
            }
            if (bank_.IsOn(relay) == on) {
                // A pulse that already shows the mask ends here: its return would leave it.
                if (IsPulsing(relay) && link_->Connected()) {
                    SetPulsing(relay, false);
                    pulses_.Cancel(relay);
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
    // What waits for an interlock's dead time stays undone: the relays it would switch on stay
    // off, the safe side.
    for (GroupRun& run : groupRuns_) {
        run.waiting.clear();
        run.dead = false;
        ++run.round;
    }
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

void Panel::ChoosePort(const std::string& port) {
    // Not one operation: the closing on the old port and the opening on the new one are each
    // announced as they happen, as when the supervisor opens the link.
    try {
        link_->SetPort(port);
    } catch (...) {
        Settle();
        throw;
    }
    Settle();
}

void Panel::ShowMqtt(const std::optional<MqttStatus>& status) {
    mqtt_ = status;
    Settle();
}

void Panel::BeforeReplay() {
    // A hand-edited file may put two of a group on: the lower one stays on, and the panel says so.
    for (const InterlockGroup& group : interlocks_.groups) {
        const std::uint8_t on = bank_.OutputValue() & group.relays;
        if (std::popcount(on) < 2)
            continue;
        const int kept = std::countr_zero(on) + 1;
        KeepOnlyOn(on, kept);
        if (report_)
            report_(settingsFile_.string() + ": " + Conflict(on) + "; the replay switches relay " +
                    std::to_string(kept) + " on and the others of the group off");
    }
    const std::uint8_t lastSent = bank_.OutputValue();
    if (!startUp_)
        return;
    std::uint8_t startOn = 0;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        const StartUp startUp = startUp_->at(static_cast<std::size_t>(relay));
        if (startUp == StartUp::On)
            startOn |= RelayBank::RelayMask.at(static_cast<std::size_t>(relay));
        if (startUp != StartUp::Restore)
            bank_.RelayState.at(static_cast<std::size_t>(relay)) = startUp == StartUp::On ? 1 : 0;
    }
    startUp_.reset();
    for (const InterlockGroup& group : interlocks_.groups) {
        // Switched on at start, a relay switches the others of its group off, as a switch would.
        const std::uint8_t on = bank_.OutputValue() & group.relays;
        if (std::popcount(on) > 1)
            KeepOnlyOn(on, std::countr_zero(
                               static_cast<std::uint8_t>((on & startOn) != 0 ? on & startOn : on)) +
                               1);
        // One the board had on goes off while another goes on: that one waits for the dead
        // time after the replay.
        const std::uint8_t now = bank_.OutputValue() & group.relays;
        const std::uint8_t goingOn = now & ~lastSent;
        if (group.deadTime.count() > 0 && (lastSent & group.relays & ~now) != 0 && goingOn != 0) {
            KeepOnlyOn(goingOn, 0);
            replayOns_ |= goingOn;
        }
    }
}

void Panel::KeepOnlyOn(std::uint8_t relays, int kept) {
    for (int relay = 1; relay <= RelayCount; ++relay)
        if (relay != kept &&
            (relays & RelayBank::RelayMask.at(static_cast<std::size_t>(relay))) != 0)
            bank_.RelayState.at(static_cast<std::size_t>(relay)) = 0;
}

void Panel::AfterReplay() {
    const std::uint8_t ons = std::exchange(replayOns_, 0);
    for (int relay = 1; relay <= RelayCount; ++relay) {
        if ((ons & RelayBank::RelayMask.at(static_cast<std::size_t>(relay))) == 0)
            continue;
        const InterlockGroup* group = interlocks_.GroupOf(relay);
        const auto index = static_cast<std::size_t>(group - interlocks_.groups.data());
        if (!groupRuns_.at(index).dead)
            StartDeadTime(index, static_cast<std::uint8_t>(group->relays & ~ons));
        groupRuns_.at(index).waiting.push_back(Again([this, relay] {
            return Switch(Operation::On, static_cast<std::uint32_t>(relay), SwitchSource::Replay);
        }));
    }
}

void Panel::Timer2Timer() {
    // A section of interlocks that cannot be read is no safe ground to switch anything on.
    if (!interlocks_.refusal.empty())
        throw std::runtime_error(interlocks_.refusal);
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
    if (batch_.Open())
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
    state.inverted = bank_.Inverted();
    state.relaysShown = relaysShown_;
    state.linkOpen = link_->Connected();
    if (!state.linkOpen)
        state.linkFailure = link_->LastOpenFailure();
    state.port = link_->Port();
    state.baudRate = link_->BaudRate();
    state.settingsFile = settingsFile_;
    state.settingsFileReason = settingsFileReason_;
    state.board = board_;
    state.windowless = windowless_;
    state.names = names_;
    const std::string& failing = standingFailure_.Last();
    state.standingFailure = failing.empty() ? outputStore_.Failing() : failing;
    state.mqtt = mqtt_;
    state.pulsing = restingStore_.Pulsing();
    for (int relay = 1; relay <= RelayCount; ++relay)
        if (state.IsPulsing(relay))
            state.pulseReturns.at(static_cast<std::size_t>(relay)) = pulses_.ReturnAt(relay);
    return state;
}

// Interlocks: relays of one group are never on together. Every switch of a group's relay
// takes its turn here: after the commands already waiting for the group, and, when it switches
// a relay on, after the others of the group went off and the group's dead time passed.

Panel::GroupRun* Panel::RunOf(int relay) {
    const InterlockGroup* group = interlocks_.GroupOf(relay);
    if (group == nullptr)
        return nullptr;
    return &groupRuns_.at(static_cast<std::size_t>(group - interlocks_.groups.data()));
}

Panel::Turn Panel::TakeTurn(int relay, bool turnsOn, const SwitchCaller& caller,
                            std::function<void()> again) {
    GroupRun* run = RunOf(relay);
    if (run == nullptr || !link_->Connected())
        return Turn::Now; // a closed link refuses the command itself: nothing goes out
    if (!inTurn_ && !run->waiting.empty()) {
        run->waiting.push_back(std::move(again));
        return Turn::Later;
    }
    if (!turnsOn)
        return Turn::Now;
    MakeWay(relay, caller);
    const std::uint8_t self = RelayBank::RelayMask.at(static_cast<std::size_t>(relay));
    if (run->dead && (run->wentOff & ~self) != 0) {
        run->waiting.push_front(std::move(again));
        Settle();
        return Turn::Later;
    }
    return Turn::Now;
}

void Panel::MakeWay(int relay, const SwitchCaller& caller) {
    const std::uint8_t others =
        static_cast<std::uint8_t>(interlocks_.GroupOf(relay)->relays &
                                  ~RelayBank::RelayMask.at(static_cast<std::size_t>(relay)));
    for (int other = 1; other <= RelayCount; ++other) {
        if ((others & RelayBank::RelayMask.at(static_cast<std::size_t>(other))) == 0)
            continue;
        if (bank_.IsOn(other)) {
            Operate([&] {
                Overriding(other, [&] {
                    bank_.Off(other);
                    return true; // a write that fails raises, and the relay stays off
                });
            });
            Note(SwitchRecord::Kind::Switch, other, false, caller);
        } else if (IsPulsing(other)) {
            // Pulsed off: its return would switch it on, so the pulse ends here, at rest off.
            Operate([&] {
                SetPulsing(other, false);
                pulses_.Cancel(other);
                bank_.ShowRelays();
            });
        }
    }
}

void Panel::AfterSent(int relay, bool on) {
    const InterlockGroup* group = interlocks_.GroupOf(relay);
    if (on || group == nullptr || group->deadTime.count() == 0)
        return;
    StartDeadTime(static_cast<std::size_t>(group - interlocks_.groups.data()),
                  RelayBank::RelayMask.at(static_cast<std::size_t>(relay)));
}

void Panel::StartDeadTime(std::size_t index, std::uint8_t wentOff) {
    GroupRun& run = groupRuns_.at(index);
    run.dead = true;
    run.wentOff |= wentOff;
    // Counted from the latest off: an earlier end no longer counts.
    const std::uint64_t round = ++run.round;
    deadTime_(interlocks_.groups.at(index).deadTime,
              [this, index, round] { EndDeadTime(index, round); });
}

bool Panel::HasWaiting(int relay) {
    const GroupRun* run = RunOf(relay);
    return run != nullptr && !run->waiting.empty();
}

bool Panel::Waits(int relay, bool turnsOn, const SwitchCaller& caller,
                  std::function<Outcome()> operation, Outcome& outcome) {
    try {
        if (TakeTurn(relay, turnsOn, caller, Again(std::move(operation))) == Turn::Now)
            return false;
        outcome = {};
        outcome.store = outputStore_.LastChange();
    } catch (const EComPort& failure) {
        outcome = {Failure::WriteFailed, std::string(failure.what()) + "; relay " +
                                             std::to_string(relay) +
                                             " was not switched on, since the others of its "
                                             "interlock group go off first"};
    } catch (const EIniFileException& failure) {
        outcome = {Failure::StoreFailed, failure.what()};
    } catch (const std::exception& failure) {
        outcome = {Failure::Other, failure.what()};
    }
    return true;
}

void Panel::EndDeadTime(std::size_t index, std::uint64_t round) {
    GroupRun& run = groupRuns_.at(index);
    if (run.round != round || !run.dead)
        return; // a later off began the dead time again
    run.dead = false;
    run.wentOff = 0;
    while (!run.dead && !run.waiting.empty()) {
        const std::function<void()> next = std::move(run.waiting.front());
        run.waiting.pop_front();
        inTurn_ = true;
        next();
        inTurn_ = false;
    }
}

std::function<void()> Panel::Again(std::function<Outcome()> operation) {
    return [this, operation = std::move(operation)] {
        const Outcome outcome = operation();
        if (outcome.failure != Failure::None && report_)
            report_(outcome.message);
    };
}

std::string Panel::Conflict(std::uint8_t loads) const {
    for (const InterlockGroup& group : interlocks_.groups) {
        const std::uint8_t on = loads & group.relays;
        if (std::popcount(on) < 2)
            continue;
        std::string relays;
        for (int relay = 1; relay <= RelayCount; ++relay)
            if ((on & RelayBank::RelayMask.at(static_cast<std::size_t>(relay))) != 0)
                relays += (relays.empty() ? "" : " and ") + std::to_string(relay);
        return "Relays " + relays + " are in the interlock group " + group.name +
               " and are never on together";
    }
    return {};
}

} // namespace tolvik
