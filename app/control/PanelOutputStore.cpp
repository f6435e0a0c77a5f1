// SPDX-License-Identifier: MIT
#include "app/control/PanelOutputStore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <algorithm>
#include <exception>
#include <utility>

namespace tolvik {

PanelOutputStore::PanelOutputStore(SettingsStore& settings, Report report)
    : report_(std::move(report)), output_(settings),
      writer_(
          output_,
          [this](std::function<void()> completion) {
              // Dropped with this object; the writer's thread ends before that.
              QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
          },
          [this](const StoreResult& result) { Completed(result); }) {}

void PanelOutputStore::StoreOutputValue(std::uint8_t value) {
    newest_ = value;
    writer_.StoreOutputValue(value);
}

void PanelOutputStore::CatchUp() {
    if (failing_.empty() || ended_ != writer_.LastTicket())
        return;
    writer_.StoreOutputValue(newest_);
    retry_ = writer_.LastTicket();
}

void PanelOutputStore::WhenStored(std::uint64_t change, Answer answer) {
    if (change <= ended_) {
        answer({});
        return;
    }
    answers_[change] = std::move(answer);
}

bool PanelOutputStore::Settle(std::chrono::milliseconds bound) {
    if (!writer_.WaitUntilWritten(bound))
        return false;
    // Every result is posted by now; handle them before whatever follows.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return true;
}

void PanelOutputStore::Completed(const StoreResult& result) {
    Handle(result);
    if (AfterResult)
        AfterResult();
}

void PanelOutputStore::Handle(const StoreResult& result) {
    // A write ends every change up to its own: those in between were coalesced into it.
    std::uint64_t covered = result.ticket > ended_ ? result.ticket - ended_ : 0;
    if (retry_ > ended_ && retry_ <= result.ticket && covered > 0)
        --covered; // a retry is nobody's change
    ended_ = std::max(ended_, result.ticket);
    failing_ = result.failure;
    while (!answers_.empty() && answers_.begin()->first <= result.ticket) {
        const Answer answer = std::move(answers_.begin()->second);
        answers_.erase(answers_.begin());
        covered -= covered > 0 ? 1 : 0;
        try {
            answer(result.failure);
        } catch (const std::exception& failure) {
            report_(failure.what());
        }
    }
    if (result.failure.empty()) {
        reported_.Forget();
        return;
    }
    // The panel's own changes were in this write too: the user hears of it, once.
    if (covered > 0 && reported_.IsNew(result.failure))
        report_(result.failure);
}

} // namespace tolvik
