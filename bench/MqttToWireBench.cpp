// SPDX-License-Identifier: MIT
// From an MQTT command (TOGGLE for relay 1, published by a second client through a real
// mosquitto on the loopback, as Home Assistant's command goes) to the command readable at the
// board's end of a pseudo-terminal. scripts/bench puts it beside a D-Bus call.
#include "app/mqtt/MqttBridge.h"
#include "bench/ArrivalClock.h"
#include "bench/BenchPanel.h"
#include "bench/WireTimes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <mosquitto.h>
#include <thread>
#include <unistd.h>

namespace tolvik::bench {

namespace {

using Clock = ArrivalClock::Clock;

constexpr int Commands = 500;
constexpr auto Pause = std::chrono::milliseconds(10);
constexpr auto Patience = std::chrono::seconds(10);

// Runs the Qt events until `done` holds; throws past the patience. Waits for events as the
// panel's own loop (and the D-Bus bench) does: a thread that spins here is one the scheduler
// slices away on a busy machine, and the command would wait for its next turn.
template <typename Done> void ServeUntil(const Done& done, const char* what) {
    const auto end = Clock::now() + Patience;
    QTimer wake; // so the patience is looked at while nothing comes
    wake.start(100);
    while (!done()) {
        if (Clock::now() > end)
            throw std::runtime_error(what);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The second client, as Home Assistant would be: its own connection and network thread.
class Commander {
public:
    explicit Commander(int port) : client_(mosquitto_new("bench-commander", true, nullptr)) {
        if (client_ != nullptr)
            mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
        if (client_ == nullptr || mosquitto_connect(client_, "127.0.0.1", port, 30) != 0 ||
            mosquitto_loop_start(client_) != 0)
            throw std::runtime_error("the commanding client could not connect");
    }
    ~Commander() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    Commander(const Commander&) = delete;
    Commander& operator=(const Commander&) = delete;
    void Send(const std::string& topic, const std::string& payload) {
        if (mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, false) != 0)
            throw std::runtime_error("the command could not be published");
    }

private:
    mosquitto* client_;
};

void BM_MqttToWire(benchmark::State& state) {
    testing::PseudoTerminal board;
    ArrivalClock clock(board.Master(), 5);
    QStringList failures;
    WireTimes times(Commands);
    try {
        testing::TempFolder brokerFolder;
        const int port = testing::FreeLoopbackPort();
        testing::WriteWholeFile(
            brokerFolder / "mosquitto.conf",
            "persistence false\nallow_anonymous true\nset_tcp_nodelay true\nlistener " +
                std::to_string(port) + " 127.0.0.1\n");
        const testing::ChildProcess broker(
            {.command = {"/usr/sbin/mosquitto", "-c", (brokerFolder / "mosquitto.conf").string()},
             .output = brokerFolder / "broker.log"});
        BenchPanel panel(board.SlavePath(), clock, failures);
        MqttSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port;
        settings.topic = "bench/panel";
        MqttBridge bridge(panel.Form().Remote(), settings, panel.SettingsFile(), std::string());
        ServeUntil(
            [&] {
                const auto& mqtt = panel.Form().Remote().State().mqtt;
                return mqtt && mqtt->connected;
            },
            "the panel did not connect to the broker");
        Commander commander(port);

        for (auto _ : state) {
            const Clock::time_point before = panel.LastWriteDone();
            const Clock::time_point start = Clock::now();
            commander.Send("bench/panel/relay/1/set", "TOGGLE");
            // This thread is the panel's: it runs the command when the bridge hands it over.
            ServeUntil([&] { return panel.LastWriteDone() != before; }, "no command arrived");
            times.Add(state, start, panel.LastWriteDone(), clock.NextArrival());
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(Pause);
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    if (!failures.isEmpty())
        state.SkipWithError(failures.first().toStdString().c_str());
    times.Report(state);
}
BENCHMARK(BM_MqttToWire)->Iterations(Commands)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tolvik::bench
