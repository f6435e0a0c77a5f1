// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/Panel.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tolvik {

// The panel on the session bus: org.tolvik.Panel1 at /org/tolvik/Panel under the name
// org.tolvik.Panel.instance<pid>. A thin face over the panel: the panel does the work, and
// a remote call's failure goes back to its caller, never into a box. What the bus sees is
// the adaptor generated from org.tolvik.Panel1.xml, which calls the methods below and reads
// the properties; nothing else of this object is exported.
class PanelBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(uchar Relays READ Relays)
    Q_PROPERTY(bool LinkOpen READ LinkOpen)
    Q_PROPERTY(QString Port READ Port)
    Q_PROPERTY(QString SettingsFile READ SettingsFile)
    Q_PROPERTY(QString SettingsFileReason READ SettingsFileReason)
    Q_PROPERTY(QString StandingFailure READ StandingFailure)
    Q_PROPERTY(QStringList RelayNames READ Names)
    Q_PROPERTY(uchar Pulsing READ Pulsing)
    Q_PROPERTY(uchar Inverted READ Inverted)
    Q_PROPERTY(QString LinkReason READ LinkReason)
    Q_PROPERTY(QVariantMap Mqtt READ Mqtt)
    Q_PROPERTY(QString Board READ Board)

public:
    // `raise` brings the panel's window to the front; empty where there is none.
    PanelBus(Panel& panel, const std::filesystem::path& settingsFile,
             std::function<void()> raise = {});
    ~PanelBus() override;
    PanelBus(const PanelBus&) = delete;
    PanelBus& operator=(const PanelBus&) = delete;

    // Serves the object and takes the instance name; false, with nothing left behind, when
    // the connection is not up or the bus refuses either.
    bool Publish(const QDBusConnection& connection);
    // org.tolvik.Panel.instance<pid>
    static QString ServiceName();
    // The end of the panel on the bus, so that every call whose command went out hears how it
    // ended: calls are refused from now on (nothing switched), those already queued included;
    // then the relay states on their way to the settings file are waited for, `bound` at most,
    // and each waiting call gets its reply (a store still unconfirmed then is StoreFailed);
    // returns once the bus has taken the replies, or `bound` passed.
    void End(std::chrono::milliseconds bound);

    uchar Relays() const;
    bool LinkOpen() const;
    QString Port() const;
    QString SettingsFile() const;
    QString SettingsFileReason() const;
    QString StandingFailure() const;
    QStringList Names() const;
    uchar Pulsing() const;
    uchar Inverted() const;
    QString LinkReason() const;
    QVariantMap Mqtt() const;
    QString Board() const;

    // The interface's methods, called by the adaptor.
    void On(uint relay);
    void Off(uint relay);
    void Toggle(uint relay);
    void Pulse(uint relay, uint milliseconds);
    void Set(uchar relays);
    void Raise();

private:
    struct DelayedReply;

    // True, with the caller told so, once the panel ends.
    bool RefusedAtEnd();
    void Run(PanelControl::Operation operation, uint relay);
    void Answer(const PanelControl::Outcome& outcome);
    // The caller, whose pid and name the switching log learns from the bus after the switch.
    SwitchCaller Caller();
    void ReplyFailure(const QString& name, const QString& message) const;
    QVariantMap Properties() const;
    // Sends PropertiesChanged with whatever differs from what was last announced.
    void AnnounceChanges();

    Panel& panel_;
    QString settingsFile_;
    std::function<void()> raise_;
    QString connectionName_; // empty until published
    QVariantMap announced_;
    bool ending_ = false;
    bool refusedAtEnd_ = false; // a refusal to see out before the connection closes
    // The calls whose replies wait for the store; End answers those still waiting.
    std::vector<std::shared_ptr<DelayedReply>> waiting_;
};

} // namespace tolvik
