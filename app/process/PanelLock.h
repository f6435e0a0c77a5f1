// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tolvik {

struct LockFolder;

// One panel per settings file: an exclusive flock on a lock file in a folder only the user can
// write (PanelLockFolder), named after the settings file's folder (device and inode) and the
// file's name, kept for the life of this object. The kernel drops it when the process ends,
// however it ends, so no stale lock outlives a crash; no other user can take or block it. The
// holder writes its process id and mode into the file, so that a later start can say which
// panel runs, and removes the file when it ends in order.
class PanelLock {
public:
    enum class Mode { Window, Service };
    enum class Outcome {
        Taken,         // this process holds it
        HeldElsewhere, // another process holds it: a panel already runs on this file
        Unavailable,   // no lock file can be had (Problem says why); no panel may run
    };
    // A holder as it recorded itself; pid 0 until it has (it writes right after taking).
    struct Holder {
        pid_t pid = 0;
        Mode mode = Mode::Window;
    };

    // The lock for the settings file in this user's lock folder.
    PanelLock(const std::filesystem::path& settingsFile, Mode mode);
    PanelLock(const std::filesystem::path& settingsFile, Mode mode, const LockFolder& folder);
    // The lock in the given folder; none makes it Unavailable.
    PanelLock(const std::filesystem::path& settingsFile, Mode mode,
              const std::optional<std::filesystem::path>& lockFolder,
              const std::string& noFolderProblem = "there is no folder for it");
    ~PanelLock();
    PanelLock(const PanelLock&) = delete;
    PanelLock& operator=(const PanelLock&) = delete;

    Outcome State() const { return outcome_; }
    // Why it is Unavailable, in plain words with what to do, e.g. "/home/ann/.local/state/tolvik,
    // the folder for it, is a symbolic link; remove ..."; empty otherwise.
    const std::string& Problem() const { return problem_; }
    // The lock file; empty when Unavailable.
    const std::filesystem::path& File() const { return file_; }
    // Who holds it now, read afresh; nothing unless HeldElsewhere.
    std::optional<Holder> HeldBy() const;
    // Takes a lock held elsewhere once its holder is gone; true when this process holds it.
    bool TryTake();

    // Who holds the lock of this settings file in this user's lock folder, as it recorded
    // itself; nothing when nobody holds it. Creates nothing, and takes nothing a start could
    // not take after it.
    static std::optional<Holder> HolderOf(const std::filesystem::path& settingsFile);

private:
    // Opens and locks the file, again while its holder removes it at its end.
    void OpenAnew();
    void Open();
    // Closes the file; for good, the lock stays Unavailable for this reason.
    void Drop(bool forGood, const std::string& problem = {});
    // Whether the file held is still the one the lock's name leads to.
    bool StillNamed() const;
    void Record();

    Mode mode_;
    std::filesystem::path file_;
    int fd_ = -1;
    Outcome outcome_ = Outcome::Unavailable;
    std::string problem_;
};

} // namespace tolvik
