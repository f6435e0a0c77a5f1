// SPDX-License-Identifier: MIT
#include "app/control/Panel.h"

#include "app/control/SwitchForCaller.h"
#include "settings/Settings.h"

#include <QTimer>
#include <exception>
#include <stdexcept>
#include <utility>

namespace tolvik {

namespace {

// How long a close waits for the relay states on their way to the settings file.
constexpr std::chrono::seconds CloseWait{5};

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
      outputStore_(*settings_,
                   [this](const std::string& message) {
                       if (report_)
                           report_(message);
                   }),
      bank_(*link_, *this, outputStore_),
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
    state_ = Current();
    ticks_->Start([this] { OperateReported([this] { Timer2Timer(); }); });
}

Panel::~Panel() {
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

void Panel::On(int relay) {
    Operate([&] { bank_.On(relay); });
}

void Panel::Off(int relay) {
    Operate([&] { bank_.Off(relay); });
}

void Panel::Toggle(int relay) {
    Operate([&] { bank_.Toggle(relay); });
}

PanelControl::Outcome Panel::Switch(Operation operation, std::uint32_t relay) {
    Outcome outcome;
    // SwitchForCaller catches everything, so the state is still taken once.
    Operate([&] { outcome = SwitchForCaller(bank_, *link_, operation, relay); });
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

void Panel::Close() {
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
    return state;
}

} // namespace tolvik
