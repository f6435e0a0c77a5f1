// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace tolvik {

struct MqttClientSession;

// A connection to one broker through libmosquitto that never makes its caller wait on the
// network: name lookup, connecting, TLS and every reconnect (after 1 s, doubling to 30 s)
// happen on a thread of its own, publishing only queues, and what the broker says arrives as
// signals on the thread that made the client. It only ever connects out. Messages wait for
// that thread in a bounded backlog, handed over a few at a time between its other events, so
// a client flooding the broker never holds up the rest of the program nor grows its memory.
class MqttClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string host;
        int port = 0;
        std::string clientId;
        std::string user;             // empty: none
        std::string password;         // empty: none; never logged
        std::filesystem::path caFile; // set: TLS, certificate and host name verified
        std::string willTopic;        // published retained by the broker should we vanish
        QByteArray willPayload;
        std::string subscription;                  // subscribed at every connect
        std::string library = "libmosquitto.so.1"; // the MQTT library, opened at the first client
        // A longer message is told by its size (TooLong) and never copied.
        std::size_t payloadLimit = std::size_t{64} * 1024;
        // Messages waiting for the client's thread, at most; more are dropped and counted.
        std::size_t backlogLimit = 50000;
    };

    explicit MqttClient(Options options, QObject* parent = nullptr);
    // Ends the thread; waits for it a little, so what is queued (a last "offline") goes out
    // when the broker is there, and never more than that.
    ~MqttClient() override;
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Queues a message with quality of service 1; false when there is no connection, or when
    // the library refuses the message (then Refused says why).
    bool Publish(const std::string& topic, const QByteArray& payload, bool retained);
    // The last message, retained: the end waits (a little) for the broker to have it before
    // it disconnects.
    void Farewell(const std::string& topic, const QByteArray& payload);

signals:
    void Connected();
    // The client cannot be set up as asked (its library is missing, a CA file cannot be used,
    // the library refuses a setting): it never connects, and says why once.
    void Off(const QString& why);
    // Connected, but something the connection is for was refused: the subscription (by the
    // library or the broker), or a message. Lasts until the next connect.
    void Refused(const QString& what);
    // The connection failed, was refused or was lost; a reconnect follows after the back-off.
    void Lost(const QString& why);
    void Message(const QString& topic, const QByteArray& payload, bool retained);
    void TooLong(const QString& topic, qint64 bytes);
    // Messages dropped with the backlog full since the last time this was said, once a second
    // at most.
    void Dropped(qint64 messages);

private:
    void StayOff(const std::string& why);
    friend struct MqttClientSession;
    bool Publish(const std::string& topic, const QByteArray& payload, bool retained, int& message);
    // Hands what waits to the signals, for a short turn of this thread at a time.
    void TakeBacklog();
    void SendHeld();

    QTimer dropReport_;
    std::map<std::string, QByteArray> held_; // the latest retained message of each topic waiting

    std::shared_ptr<MqttClientSession> session_;
    std::thread thread_;
};

} // namespace tolvik
