// SPDX-License-Identifier: MIT
#include "app/control/SwitchJournal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tolvik {

namespace {

void Record(const SwitchLog& log, const SwitchRecord& record) noexcept {
    try {
        log(record);
    } catch (...) {
        // The log is a witness, never a reason for a switch to fail.
    }
}

} // namespace

SwitchJournal::SwitchJournal(SwitchLog log) : log_(std::make_shared<SwitchLog>(std::move(log))) {}

void SwitchJournal::Write(SwitchRecord record) {
    const std::function<void(SwitchCaller::Identified)> identify =
        std::move(record.caller.identify);
    record.caller.identify = nullptr;
    if (!identify) {
        Record(*log_, record);
        return;
    }
    try {
        identify([log = std::weak_ptr<SwitchLog>(log_), record](std::uint32_t pid,
                                                                const std::string& process) {
            const std::shared_ptr<SwitchLog> alive = log.lock();
            if (!alive)
                return;
            SwitchRecord identified = record;
            identified.caller.pid = pid;
            identified.caller.process = process;
            Record(*alive, identified);
        });
    } catch (...) {
        // The log is a witness, never a reason for a switch to fail.
    }
}

} // namespace tolvik
