// SPDX-License-Identifier: MIT
#include "settings/store/BackgroundOutputStore.h"

#include <exception>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace tolvik {

BackgroundOutputStore::BackgroundOutputStore(OutputStore& target, Post post, Completion completed)
    : target_(target), post_(std::move(post)), completed_(std::move(completed)),
      worker_([this] { Run(); }) {}

BackgroundOutputStore::~BackgroundOutputStore() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void BackgroundOutputStore::StoreOutputValue(std::uint8_t value) {
    {
        const std::lock_guard lock(mutex_);
        waiting_ = Change{++lastTicket_, value};
    }
    wake_.notify_one();
}

std::uint64_t BackgroundOutputStore::LastTicket() const {
    const std::lock_guard lock(mutex_);
    return lastTicket_;
}

bool BackgroundOutputStore::WaitUntilWritten(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, bound, [this] { return !writing_ && !waiting_; });
}

void BackgroundOutputStore::Run() {
    // The file may follow a moment later; the window and the bytes on their way to the board
    // may not. At the lowest priority, this thread gives way to both on a busy machine.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return waiting_ || stopping_; });
        if (!waiting_)
            return; // stopping, and nothing left to write
        const Change change = *waiting_;
        waiting_.reset();
        writing_ = true;
        lock.unlock();
        StoreResult result = Write(change);
        if (post_ && completed_)
            post_([completed = completed_, result = std::move(result)] { completed(result); });
        lock.lock();
        writing_ = false;
        if (!waiting_)
            idle_.notify_all();
    }
}

StoreResult BackgroundOutputStore::Write(const Change& change) {
    StoreResult result{change.ticket, change.value, {}};
    try {
        target_.StoreOutputValue(change.value);
    } catch (const std::exception& failure) {
        result.failure = failure.what();
        if (result.failure.empty())
            result.failure = "Unknown failure";
    } catch (...) {
        result.failure = "Unknown failure";
    }
    return result;
}

} // namespace tolvik
