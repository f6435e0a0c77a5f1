// SPDX-License-Identifier: MIT
#pragma once

#include "app/report/FailureReport.h"
#include "app/window/Unit1.h"
#include "bench/ArrivalClock.h"
#include "tests/support/TempFolder.h"

#include <QStringList>
#include <filesystem>
#include <memory>
#include <string>

namespace tolvik::bench {

// The real window over the real link to a pseudo-terminal, its settings in a folder of its
// own: the panel as it starts, but with Timer2 in the bench's hand. One tick opens the link,
// and the replay of all eight states is read off before any figure is taken. What the panel
// reports goes to `failures` until this object is gone, its own closing included.
class BenchPanel {
public:
    using Clock = ArrivalClock::Clock;

    // port: the pseudo-terminal's slave; clock: the reader of its master.
    BenchPanel(const std::string& port, ArrivalClock& clock, QStringList& failures);
    ~BenchPanel();
    BenchPanel(const BenchPanel&) = delete;
    BenchPanel& operator=(const BenchPanel&) = delete;

    TForm1& Form() { return *form_; }
    const std::filesystem::path& SettingsFile() const { return ini_; }
    // When the link's last write to the device returned.
    Clock::time_point LastWriteDone() const { return writeDone_; }

private:
    testing::TempFolder folder_;
    std::filesystem::path ini_;
    ReportSink previousSink_;
    Clock::time_point writeDone_;
    std::unique_ptr<TForm1> form_;
};

} // namespace tolvik::bench
