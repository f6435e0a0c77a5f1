// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini/SettingsStore.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvik::testing {

// Real settings whose writes the test can hold at the door, as a slow disk would, and count:
// every write of Output/Value that went through is kept in order. Writes may come from
// another thread than the test's.
class GatedSettingsStore : public SettingsStore {
public:
    explicit GatedSettingsStore(std::unique_ptr<SettingsStore> real) : real_(std::move(real)) {}

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const override {
        return real_->ReadString(section, key, fallback);
    }
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override {
        {
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
        }
        real_->WriteString(section, key, value);
        if (section == "Output" && key == "Value") {
            const std::lock_guard lock(mutex_);
            values_.push_back(value);
        }
    }

    // Writes arriving from now on wait until Release.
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
    // Until `count` writes have arrived in all (held or not); false after a generous deadline.
    bool AwaitArrivals(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count; });
    }
    // The values of Output/Value written so far, in order.
    std::vector<std::string> WrittenValues() const {
        const std::lock_guard lock(mutex_);
        return values_;
    }

private:
    std::unique_ptr<SettingsStore> real_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::size_t arrived_ = 0;
    std::vector<std::string> values_;
};

} // namespace tolvik::testing
