// SPDX-License-Identifier: MIT
#pragma once

#include "app/bus/BusPresence.h"
#include "app/control/Panel.h"
#include "app/mqtt/MqttBridge.h"
#include "app/process/PanelLock.h"
#include "app/process/TerminationSignals.h"
#include "settings/SettingsFilePath.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tolvik {

// What a start has made ready before the application object exists: the settings file, its
// lock held, and the session bus asked whether it answers.
struct PanelStart {
    SettingsFileChoice settings;
    std::unique_ptr<PanelLock> lock;
    QString busAddress; // as BusPresence::CheckBeforeStart gave it
};

// How a face starts, where the window and the service differ.
struct StartRules {
    PanelLock::Mode mode = PanelLock::Mode::Window;
    std::string board; // a checked name (BoardOption), or empty for the board without one
    // The lock is held by another process: the exit status, or nothing when this start took
    // the lock meanwhile and runs the panel after all.
    std::function<std::optional<int>(const std::filesystem::path& settingsFile, PanelLock& lock)>
        whenHeld;
    // Says why no panel runs (no lock to be had); one line, to stderr.
    std::function<void(const std::string& line)> refuse;
    // Last check before the bus is asked, e.g. for a display; an exit status stops the start.
    std::function<std::optional<int>()> beforeBus;
};

// Chooses the settings file and takes its one-panel lock; only the panel that holds it clears
// what killed writes left, and does so before it reads the file. Then asks the session bus,
// before anything of Qt's can join it and wait on it. Returns the exit status of a start that
// runs no panel.
std::variant<PanelStart, int> PrepareStart(const StartRules& rules);

// The one composition of a running panel, whatever face shows it: the core on the real port
// and settings file, the signals that end it, its presence on the session bus and its MQTT
// bridge. The window and `tolvik serve` both start through it; the window is one more face
// over Core(). What goes goes in order: the MQTT bridge (its broker hears "offline"), the bus
// face, the core (its link closes and frees the port), and last the lock.
class PanelHost {
public:
    struct Faces {
        bool windowless = false;
        // Hears what failed where no caller is there to answer (see PanelParts::report).
        std::function<void(const std::string& message)> report;
        // SIGHUP: empty ends the program as SIGTERM does.
        std::function<void()> onHangUp;
    };

    // After the application object exists.
    PanelHost(PanelStart start, Faces faces);
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    Panel& Core() { return *panel_; }
    const std::filesystem::path& SettingsFile() const { return start_.settings.path; }

    // Joins the session bus and, when [Mqtt] names a broker, the broker; after the settings
    // file was read (and the window shows).
    void JoinFaces();
    // The settings file again (a service's reload); the relay states stay what the board was
    // sent. Throws what the file raises.
    void Reload();
    // What a bus call's Raise does: the window brings itself to the front; nothing without one.
    void WhenRaised(std::function<void()> raise) { raise_ = std::move(raise); }

private:
    PanelStart start_;
    std::unique_ptr<Panel> panel_;
    std::unique_ptr<TerminationSignals> endings_;
    std::unique_ptr<BusPresence> bus_;
    std::unique_ptr<MqttBridge> mqtt_;
    std::function<void()> raise_;
};

} // namespace tolvik
