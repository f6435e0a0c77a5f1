// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/SwitchLog.h"

#include <memory>

namespace tolvik {

// The panel's witness of every switch: hands each record to the switching log, at once, or,
// when the caller is to be identified first (a bus caller's pid and program), once that answer
// comes; an answer that comes after the journal is gone is dropped. What the log raises stops
// here: the log is never a reason for a switch to fail.
class SwitchJournal {
public:
    explicit SwitchJournal(SwitchLog log);

    void Write(SwitchRecord record);

private:
    std::shared_ptr<SwitchLog> log_;
};

} // namespace tolvik
