// SPDX-License-Identifier: MIT
#pragma once

#include "logging/ReportOnce.h"
#include "relays/OutputStore.h"
#include "settings/ini/SettingsStore.h"
#include "settings/store/BackgroundOutputStore.h"
#include "settings/store/SettingsOutputStore.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tolvik {

// The panel's output store: Output/Value is written off the GUI thread, so no switch waits for
// the disk, and each write's result comes back to the GUI thread. There a failure of the
// panel's own changes (keys, buttons, ticks) is reported once per failing state, until a write
// succeeds or the failure changes; a remote caller's change is answered to that caller instead.
// Whoever's change failed, the file is behind the board until a write succeeds: CatchUp writes
// the newest value again, and Failing names the failure meanwhile.
class PanelOutputStore : public QObject, public OutputStore {
public:
    using Report = std::function<void(const std::string& message)>;
    // Called with the store's failure, or an empty text when the change is in the file.
    using Answer = std::function<void(const std::string& failure)>;

    PanelOutputStore(SettingsStore& settings, Report report);

    void StoreOutputValue(std::uint8_t value) override;
    // Identifies the change just stored, for WhenStored; 0 before the first.
    std::uint64_t LastChange() const { return writer_.LastTicket(); }
    // Answers once the write carrying `change` (or a newer one) has ended; that change is then
    // the caller's, and a failure goes to the answer instead of the report.
    void WhenStored(std::uint64_t change, Answer answer);
    // Waits for the writes on their way and handles their results here and now; false when
    // they take longer than `bound`.
    [[nodiscard]] bool Settle(std::chrono::milliseconds bound);
    // While the file is behind the board (the newest write failed, nothing newer is on its
    // way), writes the newest value again; its failure is no news to report.
    void CatchUp();
    // Why the file is behind the board, until a write succeeds; empty when it is not.
    const std::string& Failing() const { return failing_; }
    // Runs after each write's result is handled, so the owner can show what changed.
    std::function<void()> AfterResult;

private:
    void Completed(const StoreResult& result);
    void Handle(const StoreResult& result);

    Report report_;
    std::uint64_t ended_ = 0;                 // newest change whose write has ended
    std::map<std::uint64_t, Answer> answers_; // the changes remote callers wait for
    ReportOnce<std::string> reported_;        // the failure last reported, until a write succeeds
    std::string failing_;                     // the newest ended write's failure
    std::uint8_t newest_ = 0;                 // the value last handed to the writer
    std::uint64_t retry_ = 0;                 // the change CatchUp last made
    SettingsOutputStore output_;
    BackgroundOutputStore writer_; // last: its thread ends before anything it posts to
};

} // namespace tolvik
