// SPDX-License-Identifier: MIT
#include "bench/BenchPanel.h"

#include "app/window/PortList.h"
#include "bench/StampedTerminal.h"
#include "link/TComPort.h"
#include "relays/RelayCommand.h"
#include "settings/ini/IniFile.h"
#include "tests/support/ManualTicks.h"
#include "tests/support/NoPause.h"

#include <QApplication>
#include <QTest>
#include <stdexcept>

namespace tolvik::bench {

namespace {

class NoPorts : public PortList {
public:
    std::vector<PortEntry> Entries() const override { return {}; }
};

} // namespace

BenchPanel::BenchPanel(const std::string& port, ArrivalClock& clock, QStringList& failures)
    : ini_(folder_ / "TOLVIK.ini"),
      previousSink_(SetReportSink(
          [&failures](const QString&, const QString& text) { failures.append(text); })) {
    try {
        testing::WriteWholeFile(ini_,
                                "[Serial]\nCom=" + port + "\nBaudRate=9600\n\n[Output]\nValue=0\n");
        TForm1Parts parts;
        // The terminal keeps a reference to writeDone_, which is declared before form_ and so
        // outlives it.
        auto link = std::make_unique<TComPort>(std::make_unique<StampedTerminal>(writeDone_));
        // Moving a unique_ptr leaves its object in place, so this reference, like timer2 below,
        // still works once the form has the parts.
        const TComPort& opened = *link;
        parts.ComPort = std::move(link);
        parts.Settings = std::make_unique<IniFile>(ini_);
        parts.Ports = std::make_unique<NoPorts>();
        parts.Pause = testing::NoPause;
        auto ticks = std::make_unique<testing::ManualTicks>();
        testing::ManualTicks& timer2 = *ticks;
        parts.Ticks = std::move(ticks);
        form_ = std::make_unique<TForm1>(std::move(parts));
        form_->show();
        QApplication::setActiveWindow(form_.get());
        if (!QTest::qWaitForWindowActive(form_.get()))
            throw std::runtime_error("the window did not become active");
        timer2.Tick();
        if (!opened.Connected())
            throw std::runtime_error("the link did not open: " +
                                     opened.LastOpenFailure().value_or(OpenFailure{}).message);
        // An arrival left queued here would be paired with the first timed command.
        for (int relay = 1; relay <= RelayCount; ++relay)
            clock.NextArrival();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the same teardown is repeated
        // here.
        form_.reset();
        SetReportSink(previousSink_);
        throw;
    }
}

BenchPanel::~BenchPanel() {
    form_.reset();
    // The sink refers to the caller's list, so it must not stay installed once that list may be
    // gone.
    SetReportSink(previousSink_);
}

} // namespace tolvik::bench
