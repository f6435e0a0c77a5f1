// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// Operations inside one another announce one change, once the outermost ends: each holds a
// Scope while it runs, and the panel announces only while none is open.
class AnnouncementBatch {
public:
    class Scope {
    public:
        explicit Scope(AnnouncementBatch& batch) : batch_(batch) { ++batch_.open_; }
        ~Scope() { --batch_.open_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        AnnouncementBatch& batch_;
    };

    // Whether an operation is under way: its end announces what changed.
    bool Open() const { return open_ > 0; }
    // For a panel on its way out: nothing is announced from here on.
    void CloseForGood() { ++open_; }

private:
    int open_ = 0;
};

} // namespace tolvik
