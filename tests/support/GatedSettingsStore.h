// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini/SettingsStore.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvik::testing {

// Real settings whose writes the test can hold at the door, as a slow disk would, fail, as a
// disk answering EIO to fsync would, and count: every write that went through is kept in
// order. Writes may come from another thread than the test's.
class GatedSettingsStore : public SettingsStore {
public:
    explicit GatedSettingsStore(std::unique_ptr<SettingsStore> real) : real_(std::move(real)) {}

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const override {
        return real_->ReadString(section, key, fallback);
    }
    Entries ReadEntries(const std::string& section) const override {
        return real_->ReadEntries(section);
    }
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override {
        {
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            // Code that waits for a held write on the test's own thread fails instead of hanging.
            if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !held_; }))
                overdue_ = true;
            if (failing_ > 0) {
                --failing_;
                throw std::runtime_error(failure_);
            }
        }
        real_->WriteString(section, key, value);
        const std::lock_guard lock(mutex_);
        writes_.push_back(Write{section, key, value});
    }

    // Writes arriving from now on wait until Release, or 30 s at most.
    void Hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // The next `writes` writes fail with `failure` and leave the file as it was.
    void FailNext(std::size_t writes, std::string failure) {
        const std::lock_guard lock(mutex_);
        failing_ = writes;
        failure_ = std::move(failure);
    }
    // Whether a write was still held after the gate's generous deadline.
    bool Overdue() const {
        const std::lock_guard lock(mutex_);
        return overdue_;
    }
    std::size_t Arrived() const {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }
    // Until `count` writes have arrived in all (held or not); false after a generous deadline.
    bool AwaitArrivals(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count; });
    }
    // The values of Output/Value written so far, in order.
    std::vector<std::string> WrittenValues() const {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> values;
        for (const Write& write : writes_)
            if (write.section == "Output" && write.key == "Value")
                values.push_back(write.value);
        return values;
    }
    // Every write that went through, in order, as "Section/Key=value".
    std::vector<std::string> Writes() const {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> writes;
        for (const Write& write : writes_)
            writes.push_back(write.section + "/" + write.key + "=" + write.value);
        return writes;
    }

private:
    struct Write {
        std::string section, key, value;
    };

    std::unique_ptr<SettingsStore> real_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool overdue_ = false;
    std::size_t arrived_ = 0;
    std::size_t failing_ = 0;
    std::string failure_;
    std::vector<Write> writes_;
};

} // namespace tolvik::testing
