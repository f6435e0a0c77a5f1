// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace tolvik {

// One panel per settings file: an exclusive flock on the folder that holds the file, kept for
// the life of this object. The kernel drops it when the process ends, however it ends, so no
// stale lock outlives a crash, and the folder gains no file of ours.
class PanelLock {
public:
    enum class Outcome {
        Taken,         // this process holds it
        HeldElsewhere, // another process holds it: a panel already runs on this file
        Unavailable,   // the folder cannot be opened or locked; the panel runs without it
    };

    explicit PanelLock(const std::filesystem::path& folder);
    ~PanelLock();
    PanelLock(const PanelLock&) = delete;
    PanelLock& operator=(const PanelLock&) = delete;

    Outcome State() const { return outcome_; }

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::Unavailable;
};

} // namespace tolvik
