// SPDX-License-Identifier: MIT
#include "app/host/PanelHost.h"

#include "app/cli/NameReach.h"
#include "link/TComPort.h"
#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniFile.h"

#include <QStringList>
#include <QtGlobal>

namespace tolvik {

namespace {

// Names the command line cannot reach a relay by are said once at the start.
void WarnOfUnreachableNames(const PanelControl& panel) {
    // Relay n's name goes to position n-1 of the list, as the loop starts at relay 1 and skips
    // none, unnamed relays included.
    const PanelControl::State& state = panel.Snapshot();
    QStringList names;
    for (int relay = 1; relay <= RelayCount; ++relay)
        names.append(QString::fromStdString(state.names[static_cast<std::size_t>(relay)]));
    for (const QString& warning : NameReach::Warnings(names))
        qWarning("%s", qUtf8Printable(warning));
}

} // namespace

// Yields either what PanelHost needs to start or the exit status to end with. The order matters:
// the file is chosen, its folder made, the lock tried, and the file's surroundings touched after
// that.
std::variant<PanelStart, int> PrepareStart(const StartRules& rules) {
    PanelStart start;
    start.settings = ChooseSettingsFile(rules.board);
    PrepareSettingsFolder(start.settings); // the lock below needs the folder
    const std::filesystem::path& settingsFile = start.settings.path;
    start.lock = std::make_unique<PanelLock>(settingsFile, rules.mode);
    // `whenHeld` decides: a status ends this start, while no status lets it go on although another
    // process holds the lock.
    if (start.lock->State() == PanelLock::Outcome::HeldElsewhere)
        if (const std::optional<int> status = rules.whenHeld(settingsFile, *start.lock))
            return *status;
    if (start.lock->State() == PanelLock::Outcome::Unavailable) {
        rules.refuse("does not start for " + settingsFile.string() +
                     " without its one-panel lock: " + start.lock->Problem() + ".");
        return 1;
    }
    // Below the lock's outcomes, so a start that ends there removes nothing.
    RemoveLeftoverTemporaries(settingsFile);
    if (rules.beforeBus)
        if (const std::optional<int> status = rules.beforeBus())
            return *status;
    // Kept in the start and handed to BusPresence in JoinFaces, once there is a panel to offer.
    start.busAddress = BusPresence::CheckBeforeStart();
    return start;
}

// `start` is moved from before the body runs, so the body reads `start_`. Holding it as a member
// also keeps the lock for as long as the host lives.
PanelHost::PanelHost(PanelStart start, Faces faces) : start_(std::move(start)) {
    PanelParts parts;
    parts.link = std::make_unique<TComPort>();
    parts.settings = std::make_unique<IniFile>(start_.settings.path);
    parts.settingsFile = start_.settings.path;
    parts.settingsFileReason = start_.settings.reason;
    parts.board = start_.settings.board;
    parts.windowless = faces.windowless;
    parts.report = std::move(faces.report);
    panel_ = std::make_unique<Panel>(std::move(parts));
    endings_ = faces.onHangUp ? std::make_unique<TerminationSignals>(std::move(faces.onHangUp))
                              : std::make_unique<TerminationSignals>();
}

// The bus and the bridge were made with a reference to the panel, so they go first. `start_`, with
// the lock, is destroyed after this body, when the panel is already gone.
PanelHost::~PanelHost() {
    mqtt_.reset();
    bus_.reset();
    panel_.reset();
}

void PanelHost::JoinFaces() {
    WarnOfUnreachableNames(*panel_);
    // `raise_` is looked up at each call, so it may be set after this; while it is empty a request
    // to raise does nothing.
    bus_ = std::make_unique<BusPresence>(*panel_, SettingsFile(), start_.busAddress, [this] {
        if (raise_)
            raise_();
    });
    mqtt_ = MqttBridgeFor(*panel_, SettingsFile(), start_.settings.board);
}

// The panel reloads first, so the bridge is then handed a panel that has already reloaded. The bus
// presence is left as it is.
void PanelHost::Reload() {
    panel_->Reload();
    ReloadMqttBridge(mqtt_, *panel_, SettingsFile(), start_.settings.board);
}

} // namespace tolvik
