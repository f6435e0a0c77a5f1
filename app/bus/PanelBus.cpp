// SPDX-License-Identifier: MIT
#include "app/bus/PanelBus.h"

#include "PanelAdaptor.h"
#include "app/control/LinkLampText.h"
#include "app/session/BusNames.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEvent>
#include <QFile>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <unistd.h>

namespace tolvik {

namespace {

// Without a default label the compiler can warn when a new failure is not handled. None and Other
// share the general name.
const char* ErrorName(PanelControl::Failure failure) {
    switch (failure) {
    case PanelControl::Failure::NoSuchRelay:
        return bus::NoSuchRelay;
    case PanelControl::Failure::LinkClosed:
        return bus::LinkClosed;
    case PanelControl::Failure::WriteFailed:
        return bus::WriteFailed;
    case PanelControl::Failure::StoreFailed:
        return bus::StoreFailed;
    case PanelControl::Failure::Busy:
        return bus::Busy;
    case PanelControl::Failure::InvalidArgument:
        return bus::InvalidArgument;
    case PanelControl::Failure::None:
    case PanelControl::Failure::Other:
        break;
    }
    return bus::Failed;
}

// How long the log's question about a caller may hold up its call: the bus daemon answers at
// once, and a daemon that does not leaves the record without the pid.
constexpr int CallerPidMs = 500;

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Shifts from relay numbers to list positions: names[0] is skipped, so relay 3 ends up at index 2.
QStringList NamesOf(const PanelControl::State& state) {
    QStringList names;
    for (int relay = 1; relay <= RelayCount; ++relay)
        names.append(FromStd(state.names[static_cast<std::size_t>(relay)]));
    return names;
}

// An empty map tells the reader that there is no MQTT state at all, as opposed to one with
// connected set to false.
QVariantMap MqttOf(const PanelControl::State& state) {
    if (!state.mqtt)
        return {};
    return {
        {QStringLiteral("connected"), state.mqtt->connected},
        {QStringLiteral("broker"), FromStd(state.mqtt->broker)},
        {QStringLiteral("topic"), FromStd(state.mqtt->topic)},
        {QStringLiteral("reason"), FromStd(state.mqtt->reason)},
    };
}

} // namespace

// A reply that waits for the store; whichever comes first, the store's result or the panel's
// end, gives it, and the other finds it given.
struct PanelBus::DelayedReply {
    // Copies of the call and its connection, because QDBusContext offers them only while the call
    // is being handled and the reply goes out later.
    QDBusMessage call;
    QDBusConnection connection;
    bool answered = false;

    // An empty text means the store succeeded and gives a plain reply. Any other text becomes a
    // StoreFailed error.
    void Answer(const std::string& failure) {
        if (answered)
            return;
        answered = true;
        connection.send(failure.empty()
                            ? call.createReply()
                            : call.createErrorReply(QString::fromLatin1(bus::StoreFailed),
                                                    QString::fromLocal8Bit(failure.c_str())));
    }
};

// The path is made absolute once, so a later change of the working directory does not alter what
// the bus reports.
PanelBus::PanelBus(Panel& panel, const std::filesystem::path& settingsFile,
                   std::function<void()> raise)
    : panel_(panel),
      settingsFile_(QString::fromStdString(std::filesystem::absolute(settingsFile).string())),
      raise_(std::move(raise)) {
    new PanelAdaptor(this); // owned by this object, and exported with it
}

// After End both registrations are already gone, and repeating their removal has no effect. An
// object that was never published skips this.
PanelBus::~PanelBus() {
    if (!connectionName_.isEmpty()) {
        QDBusConnection connection(connectionName_);
        connection.unregisterService(ServiceName());
        connection.unregisterObject(QString::fromLatin1(bus::ObjectPath));
    }
}

QString PanelBus::ServiceName() {
    // The process id gives each running panel its own name, so several can share one bus.
    return QString::fromLatin1(bus::ServicePrefix) + QString::number(::getpid());
}

void PanelBus::End(std::chrono::milliseconds bound) {
    // Set before the queued calls are run below, so that they meet RefusedAtEnd and switch
    // nothing.
    ending_ = true;
    if (connectionName_.isEmpty())
        return;
    // Calls the bus delivered before the end but this thread has not run yet: refused now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QDBusConnection connection(connectionName_);
    connection.unregisterService(ServiceName());
    connection.unregisterObject(QString::fromLatin1(bus::ObjectPath));
    std::erase_if(waiting_,
                  [](const std::shared_ptr<DelayedReply>& reply) { return reply->answered; });
    // A refusal alone is reason enough to go on: no store is pending for it, but its reply still
    // has to leave before the connection closes.
    if (waiting_.empty() && !refusedAtEnd_)
        return;
    // When this gives true, the replies are taken to have been sent by their WhenStored callbacks,
    // and the list is only cleared. When it gives false, they are answered here.
    if (!panel_.SettleStores(bound)) {
        const std::string failure =
            "The panel ended before the settings file confirmed the relay states (the disk is "
            "slow); the relay switched, and " +
            settingsFile_.toStdString() + " may still hold the states before";
        // Answer marks each reply as given, so a store result arriving later sends no second one.
        // The callback shares ownership of the reply and may outlast the list.
        for (const std::shared_ptr<DelayedReply>& reply : waiting_)
            reply->Answer(failure);
    }
    waiting_.clear();
    // The replies are queued for Qt's D-Bus thread; a call of our own answered after them
    // shows they went out before the connection closes.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Blocks without running the event loop. The settling above and this call each get the whole
    // bound, so with 5000 ms the two can take up to 10 s.
    connection.call(ping, QDBus::Block, static_cast<int>(bound.count()));
}

bool PanelBus::Publish(const QDBusConnection& connection) {
    if (!connection.isConnected())
        return false;
    // The registering calls are not const, hence the copy; it refers to the same underlying
    // connection.
    QDBusConnection bus = connection;
    const QString path = QString::fromLatin1(bus::ObjectPath);
    // The object first, so whoever sees the name finds it served.
    if (!bus.registerObject(path, this, QDBusConnection::ExportAdaptors))
        return false;
    if (!bus.registerService(ServiceName())) {
        // Takes the object back, so a refused name leaves nothing served on the connection.
        bus.unregisterObject(path);
        return false;
    }
    // Set only after both registrations succeeded; End and the destructor take an empty name to
    // mean there is nothing to undo.
    connectionName_ = bus.name();
    // The starting state is recorded before listening, so the first signal carries only what
    // changed after publishing.
    announced_ = Properties();
    connect(&panel_, &Panel::Changed, this, &PanelBus::AnnounceChanges);
    return true;
}

// This getter and those after it read the panel's current state, not announced_, so a caller may
// see a value before its change signal goes out.
uchar PanelBus::Relays() const {
    return panel_.Snapshot().relays;
}

bool PanelBus::LinkOpen() const {
    return panel_.Snapshot().linkOpen;
}

QString PanelBus::Port() const {
    return FromStd(panel_.Snapshot().port);
}

QString PanelBus::SettingsFile() const {
    return settingsFile_;
}

QString PanelBus::Board() const {
    return FromStd(panel_.Snapshot().board);
}

QString PanelBus::SettingsFileReason() const {
    return FromStd(panel_.Snapshot().settingsFileReason);
}

QString PanelBus::StandingFailure() const {
    return FromStd(panel_.Snapshot().standingFailure);
}

QStringList PanelBus::Names() const {
    return NamesOf(panel_.Snapshot());
}

QVariantMap PanelBus::Mqtt() const {
    return MqttOf(panel_.Snapshot());
}

void PanelBus::On(uint relay) {
    Run(PanelControl::Operation::On, relay);
}

void PanelBus::Off(uint relay) {
    Run(PanelControl::Operation::Off, relay);
}

void PanelBus::Toggle(uint relay) {
    Run(PanelControl::Operation::Toggle, relay);
}

uchar PanelBus::Pulsing() const {
    return panel_.Snapshot().pulsing;
}

uchar PanelBus::Inverted() const {
    return panel_.Snapshot().inverted;
}

QString PanelBus::LinkReason() const {
    // Qualified because the member of the same name would otherwise hide the free function.
    return tolvik::LinkReason(panel_.Snapshot());
}

void PanelBus::Pulse(uint relay, uint milliseconds) {
    if (RefusedAtEnd())
        return;
    Answer(panel_.Pulse(relay, std::chrono::milliseconds(milliseconds), Caller()));
}

void PanelBus::Set(uchar relays) {
    if (RefusedAtEnd())
        return;
    Answer(panel_.Set(relays, Caller()));
}

// Open even while the panel is ending, since it switches nothing. Exceptions are turned into error
// replies here and so do not escape into Qt's call dispatch; with no raise_ set the call simply
// succeeds.
void PanelBus::Raise() {
    try {
        if (raise_)
            raise_();
    } catch (const std::exception& failure) {
        ReplyFailure(QString::fromLatin1(bus::Failed), QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ReplyFailure(QString::fromLatin1(bus::Failed), QStringLiteral("Unknown failure"));
    }
}

// Must come first in every switching call, before the panel is touched, for the reply's claim that
// nothing was switched to hold.
bool PanelBus::RefusedAtEnd() {
    if (!ending_)
        return false;
    refusedAtEnd_ = true;
    ReplyFailure(QString::fromLatin1(bus::Failed),
                 QStringLiteral("The panel is ending; nothing was switched"));
    return true;
}

void PanelBus::Run(PanelControl::Operation operation, uint relay) {
    if (RefusedAtEnd())
        return;
    // Switch catches what the operation raises; the reply carries it.
    Answer(panel_.Switch(operation, relay, Caller()));
}

// Failures are answered at once. A success only means the command went out, so its reply is held
// back until the store's result is known.
void PanelBus::Answer(const PanelControl::Outcome& outcome) {
    if (outcome.failure != PanelControl::Failure::None) {
        ReplyFailure(QString::fromLatin1(ErrorName(outcome.failure)),
                     QString::fromLocal8Bit(outcome.message.c_str()));
        return;
    }
    if (!calledFromDBus())
        return;
    // The caller hears of the store too, which runs off this thread: the reply waits for it
    // while the event loop goes on.
    setDelayedReply(true);
    // Clears out finished replies on each new call, so the list does not grow with the number of
    // calls served.
    std::erase_if(waiting_,
                  [](const std::shared_ptr<DelayedReply>& reply) { return reply->answered; });
    auto reply =
        std::make_shared<DelayedReply>(DelayedReply{.call = message(), .connection = connection()});
    // Listed before the callback is handed over, so End can find the reply for as long as the
    // store is pending.
    waiting_.push_back(reply);
    panel_.WhenStored(outcome.store,
                      [reply](const std::string& failure) { reply->Answer(failure); });
}

SwitchCaller PanelBus::Caller() {
    SwitchCaller caller(SwitchSource::Bus);
    if (!calledFromDBus())
        return caller;
    // The daemon is asked who called only once the command is out, and its answer is not
    // waited for: the log record waits for it, the board does not. One question per call,
    // however many records the call makes.
    caller.identify = [this, sender = message().service(), bus = connection(),
                       asked = std::make_shared<std::optional<QDBusPendingCall>>()](
                          SwitchCaller::Identified then) {
        if (!asked->has_value()) {
            QDBusMessage ask = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"));
            ask << sender;
            *asked = bus.asyncCall(ask, CallerPidMs);
        }
        // Each record gets its own watcher on the shared call. A watcher created after the answer
        // came in still emits finished from the event loop, so a later record is served too.
        auto* watcher = new QDBusPendingCallWatcher(**asked, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [then = std::move(then)](QDBusPendingCallWatcher* answered) {
                    // The watcher is the sender of the signal being handled, so it is deleted
                    // later and not on the spot.
                    answered->deleteLater();
                    const QDBusMessage answer = answered->reply();
                    // Stays 0 when the bus answers with an error or not in time; the process name
                    // is then left empty.
                    std::uint32_t pid = 0;
                    std::string process;
                    if (answer.type() == QDBusMessage::ReplyMessage &&
                        !answer.arguments().isEmpty())
                        pid = answer.arguments().front().toUInt();
                    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                    // The name is read when the answer arrives. If the caller has ended by then,
                    // the file is gone and the record keeps the pid with an empty name.
                    if (pid != 0 && comm.open(QIODevice::ReadOnly))
                        process = QString::fromLocal8Bit(comm.readAll()).trimmed().toStdString();
                    // Reached whether or not the caller was identified, so the waiting record is
                    // completed either way.
                    then(pid, process);
                });
    };
    return caller;
}

// Called directly from within the process, there is no message to answer, and the failure is
// dropped here.
void PanelBus::ReplyFailure(const QString& name, const QString& message) const {
    if (calledFromDBus())
        sendErrorReply(name, message);
}

// The keys must match the names in the header's Q_PROPERTY lines, so the names list is RelayNames
// although its getter is Names. fromValue<uchar> keeps the byte type; a plain conversion would
// turn it into an integer of another D-Bus type.
QVariantMap PanelBus::Properties() const {
    const PanelControl::State& state = panel_.Snapshot();
    return {
        {QStringLiteral("Relays"), QVariant::fromValue<uchar>(state.relays)},
        {QStringLiteral("LinkOpen"), state.linkOpen},
        {QStringLiteral("Port"), FromStd(state.port)},
        {QStringLiteral("SettingsFile"), settingsFile_},
        {QStringLiteral("SettingsFileReason"), FromStd(state.settingsFileReason)},
        {QStringLiteral("StandingFailure"), FromStd(state.standingFailure)},
        {QStringLiteral("RelayNames"), NamesOf(state)},
        {QStringLiteral("Pulsing"), QVariant::fromValue<uchar>(state.pulsing)},
        {QStringLiteral("Inverted"), QVariant::fromValue<uchar>(state.inverted)},
        {QStringLiteral("LinkReason"), tolvik::LinkReason(state)},
        {QStringLiteral("Mqtt"), MqttOf(state)},
        {QStringLiteral("Board"), FromStd(state.board)},
    };
}

// Compares the whole state with the last one sent. If only Port differs, the signal carries Port
// alone; if the panel reports a change that no property shows, nothing is sent.
void PanelBus::AnnounceChanges() {
    const QVariantMap now = Properties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    if (changed.isEmpty())
        return;
    announced_ = now;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(bus::ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments follow the standard signal: the interface, the changed values, then names
    // invalidated without a value. That last list is empty because the new values are sent along.
    signal << QString::fromLatin1(bus::Interface) << changed << QStringList();
    QDBusConnection(connectionName_).send(signal);
}

} // namespace tolvik
