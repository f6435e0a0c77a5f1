// SPDX-License-Identifier: MIT
#pragma once

#include "relays/OutputStore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tolvik {

// How one write of the output value ended.
struct StoreResult {
    std::uint64_t ticket = 0; // the newest change this write carried; it covers every older one
    std::uint8_t value = 0;
    std::string failure; // the failure's own message; empty when written
};

// Stores the output value on a thread of its own, so that no caller waits for the disk. A
// burst of changes coalesces: at most one write runs and one waits, and the one waiting always
// holds the newest value, so the store ends on the last change within one write's time and
// never goes back to an older value. Each write's result is handed to `post`, which runs the
// completion where its owner wants it (the GUI thread, for the window).
class BackgroundOutputStore : public OutputStore {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Completion = std::function<void(const StoreResult&)>;

    BackgroundOutputStore(OutputStore& target, Post post, Completion completed);
    // Writes what is still waiting, then ends the thread.
    ~BackgroundOutputStore() override;
    BackgroundOutputStore(const BackgroundOutputStore&) = delete;
    BackgroundOutputStore& operator=(const BackgroundOutputStore&) = delete;

    // Queues the value and returns at once; never throws for the file.
    void StoreOutputValue(std::uint8_t value) override;
    // The ticket of the last value queued; 0 before the first.
    std::uint64_t LastTicket() const;
    // Waits until every value queued so far is written or has failed, and its completion was
    // posted; false when that takes longer than `bound`.
    [[nodiscard]] bool WaitUntilWritten(std::chrono::milliseconds bound);

private:
    struct Change {
        std::uint64_t ticket;
        std::uint8_t value;
    };

    void Run();
    StoreResult Write(const Change& change);

    OutputStore& target_;
    Post post_;
    Completion completed_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Change> waiting_;
    bool writing_ = false;
    bool stopping_ = false;
    std::uint64_t lastTicket_ = 0;
    std::thread worker_; // last: starts once everything above is set
};

} // namespace tolvik
