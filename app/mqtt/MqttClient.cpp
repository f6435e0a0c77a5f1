// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttClient.h"

#include "app/mqtt/Mosquitto.h"
#include "settings/mqtt/CaFile.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvik {

namespace {

constexpr std::chrono::seconds FirstRetry{1};
constexpr std::chrono::seconds LongestRetry{30};
constexpr int KeepAliveSeconds = 30;
constexpr int QualityOfService = 1;
// How long the end waits for the thread: enough to send "offline" to a broker that is there.
constexpr std::chrono::milliseconds StopPatience{2500};
constexpr std::chrono::milliseconds SendingPatience{2000};
// Without the farewell's acknowledgement by then, the disconnect goes all the same.
constexpr std::chrono::milliseconds FarewellPatience{1500};
// The longest the client's thread spends on the backlog before it serves its other events.
constexpr std::chrono::milliseconds BacklogTurn{2};
// Topics and payloads waiting, in bytes, at most: a topic may be long where a payload may not.
constexpr qsizetype BacklogBytes = qsizetype{8} * 1024 * 1024;
constexpr std::chrono::seconds DropReportInterval{1};
// Messages sent and not yet acknowledged, at most; past them a retained message waits, only
// the latest of each topic, until the broker has caught up.
constexpr int Unacknowledged = 200;

} // namespace

// A message from the broker on its way to the client's thread.
struct MqttArrival {
    QByteArray topic;
    QByteArray payload; // empty when too long to keep
    qint64 bytes = 0;   // the payload's size as it arrived
    bool retained = false;
    bool tooLong = false;
};

// What the client's thread and the client share. The thread holds it to its end, so a thread
// that outlives the client (stuck in a name lookup at exit) still has what it uses.
struct MqttClientSession {
    const Mosquitto* api = nullptr;
    mosquitto* client = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool done = false;
    MqttClient* owner = nullptr; // null once the client is gone
    // The thread's own: why the present attempt failed, from the library's words.
    std::string why;
    std::string subscription;
    std::atomic<bool> connected{false};
    // The last message before the end, and the last message the broker acknowledged.
    std::atomic<int> farewell{0};
    std::atomic<int> acknowledged{0};
    std::atomic<int> unacknowledged{0};
    std::atomic<bool> holding{false}; // retained messages wait for the broker to catch up
    std::size_t payloadLimit = 0;
    std::size_t backlogLimit = 0;
    // Guarded by the mutex: what waits for the client's thread, whether a hand-over is on its
    // way there, and how many messages found the backlog full.
    std::deque<MqttArrival> backlog;
    qsizetype backlogBytes = 0;
    bool handing = false;
    qint64 dropped = 0;

    ~MqttClientSession() {
        if (client != nullptr)
            api->destroy(client);
    }

    // Runs `deliver` on the client's thread, unless the client is gone by then.
    void Post(std::function<void(MqttClient&)> deliver) {
        const std::lock_guard lock(mutex);
        if (owner == nullptr)
            return;
        MqttClient* target = owner;
        QMetaObject::invokeMethod(
            target, [target, deliver = std::move(deliver)] { deliver(*target); },
            Qt::QueuedConnection);
    }

    bool Stopping() {
        const std::lock_guard lock(mutex);
        return stopping;
    }

    // Queues a message for the client's thread, or counts it as dropped when the backlog is
    // full; wakes that thread only when it is not already on its way.
    void Receive(MqttArrival arrival) {
        const std::lock_guard lock(mutex);
        if (owner == nullptr)
            return;
        const qsizetype bytes = arrival.topic.size() + arrival.payload.size();
        if (backlog.size() >= backlogLimit || backlogBytes + bytes > BacklogBytes) {
            ++dropped;
            return;
        }
        backlogBytes += bytes;
        backlog.push_back(std::move(arrival));
        if (handing)
            return;
        handing = true;
        MqttClient* target = owner;
        QMetaObject::invokeMethod(
            target, [target] { target->TakeBacklog(); }, Qt::QueuedConnection);
    }

    // The oldest message waiting; none, and no hand-over on its way, once the backlog is empty.
    std::optional<MqttArrival> Next() {
        const std::lock_guard lock(mutex);
        if (backlog.empty()) {
            handing = false;
            return std::nullopt;
        }
        MqttArrival arrival = std::move(backlog.front());
        backlog.pop_front();
        backlogBytes -= arrival.topic.size() + arrival.payload.size();
        return arrival;
    }

    // What waited for the broker to catch up goes once it has.
    void Acknowledged(int message) {
        acknowledged = message;
        if (--unacknowledged <= Unacknowledged / 2 && holding.exchange(false))
            Post([](MqttClient& owner) { owner.SendHeld(); });
    }

    // After a connect everything is published again: what waited is stale.
    void PostConnected() {
        Post([](MqttClient& owner) {
            owner.held_.clear();
            emit owner.Connected();
        });
    }

    qint64 TakeDropped() {
        const std::lock_guard lock(mutex);
        return std::exchange(dropped, 0);
    }
};

namespace {

MqttClientSession& SessionOf(void* data) {
    return *static_cast<MqttClientSession*>(data);
}

void OnConnect(mosquitto* client, void* data, int code) {
    MqttClientSession& session = SessionOf(data);
    if (code != 0) {
        session.why = "the broker refused the connection: ";
        session.why += session.api->connack_string(code);
        return;
    }
    session.why.clear();
    session.unacknowledged = 0;
    session.connected = true;
    // Here, so every reconnect subscribes again.
    const int subscribed =
        session.api->subscribe(client, nullptr, session.subscription.c_str(), QualityOfService);
    session.PostConnected();
    if (subscribed != MOSQ_ERR_SUCCESS) {
        const QString what =
            QString::fromStdString("the MQTT library refused the subscription to " +
                                   session.subscription + ": " + session.api->strerror(subscribed));
        session.Post([what](MqttClient& owner) { emit owner.Refused(what); });
    }
}

// The broker grants each filter a quality of service, or refuses it with 0x80 (an ACL).
void OnSubscribe(mosquitto*, void* data, int, int count, const int* granted) {
    MqttClientSession& session = SessionOf(data);
    if (std::all_of(granted, granted + count, [](int quality) { return quality <= 2; }))
        return;
    const QString what =
        QString::fromStdString("the broker refused the subscription to " + session.subscription +
                               ": check its ACL (commands cannot arrive)");
    session.Post([what](MqttClient& owner) { emit owner.Refused(what); });
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
    MqttClientSession& session = SessionOf(data);
    MqttArrival arrival;
    arrival.topic = QByteArray(message->topic);
    arrival.bytes = message->payloadlen;
    arrival.retained = message->retain;
    // The library has read all of it already; past the limit it is at least never copied.
    arrival.tooLong = static_cast<std::size_t>(message->payloadlen) > session.payloadLimit;
    if (!arrival.tooLong)
        arrival.payload =
            QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
    session.Receive(std::move(arrival));
}

void OnPublish(mosquitto*, void* data, int message) {
    SessionOf(data).Acknowledged(message);
}

void OnLog(mosquitto*, void* data, int level, const char* text) {
    // Errors only: what a failed TLS handshake or a refused certificate says.
    if (level == MOSQ_LOG_ERR && text != nullptr)
        SessionOf(data).why = text;
}

std::string Failure(const Mosquitto& api, int code, int error) {
    if (code == MOSQ_ERR_ERRNO)
        return std::strerror(error);
    if (code == MOSQ_ERR_CONN_LOST)
        return "the connection to the broker was lost";
    return api.strerror(code);
}

void Run(const std::shared_ptr<MqttClientSession>& session, const MqttClient::Options& options) {
    const Mosquitto& api = *session->api;
    mosquitto* client = session->client;
    int code = api.connect_async(client, options.host.c_str(), options.port, KeepAliveSeconds);
    int error = errno;
    std::chrono::seconds retry = FirstRetry;
    std::optional<std::chrono::steady_clock::time_point> giveUp;
    bool disconnecting = false;
    for (;;) {
        if (code == MOSQ_ERR_SUCCESS) {
            code = api.loop(client, 100, 1);
            error = errno;
        }
        if (session->Stopping()) {
            // Stopping: go on only while what was queued (a last "offline", then the
            // disconnect) is being sent, and not for longer than the client waits for us.
            const auto now = std::chrono::steady_clock::now();
            if (!giveUp)
                giveUp = now + SendingPatience;
            if (code != MOSQ_ERR_SUCCESS || api.socket(client) < 0 || now > *giveUp)
                break;
            // The disconnect only once the broker has the farewell: a socket closed with its
            // acknowledgement still unread is reset, and the broker never reads the
            // disconnect, so it would send the last will after all.
            const int farewell = session->farewell;
            if (!disconnecting && (farewell == 0 || session->acknowledged == farewell ||
                                   now > *giveUp - SendingPatience + FarewellPatience)) {
                api.disconnect(client);
                disconnecting = true;
            }
            continue;
        }
        if (code == MOSQ_ERR_SUCCESS) {
            if (session->connected)
                retry = FirstRetry;
            continue;
        }
        const std::string why = session->why.empty() ? Failure(api, code, error) : session->why;
        session->why.clear();
        session->connected = false;
        session->Post([why](MqttClient& owner) { emit owner.Lost(QString::fromStdString(why)); });
        {
            std::unique_lock lock(session->mutex);
            session->wake.wait_for(lock, retry, [&] { return session->stopping; });
            if (session->stopping)
                break;
        }
        retry = std::min(retry * 2, LongestRetry);
        code = api.reconnect_async(client);
        error = errno;
    }
    const std::lock_guard lock(session->mutex);
    session->done = true;
    session->wake.notify_all();
}

} // namespace

MqttClient::MqttClient(Options options, QObject* parent)
    : QObject(parent), session_(std::make_shared<MqttClientSession>()) {
    session_->owner = this;
    session_->payloadLimit = options.payloadLimit;
    session_->backlogLimit = options.backlogLimit;
    dropReport_.setSingleShot(true);
    dropReport_.setInterval(DropReportInterval);
    connect(&dropReport_, &QTimer::timeout, this, [this] {
        if (const qint64 dropped = session_->TakeDropped(); dropped > 0)
            emit Dropped(dropped);
    });
    std::string why;
    session_->api = OpenMosquitto(options.library, why);
    if (session_->api != nullptr) {
        session_->client = session_->api->create(options.clientId.c_str(), true, session_.get());
        if (session_->client == nullptr)
            why = "the MQTT library could not start a client";
    }
    if (session_->client == nullptr) {
        StayOff(why);
        return;
    }
    const Mosquitto& api = *session_->api;
    mosquitto* client = session_->client;
    // Every setting must take, or there is no connection at all: above all, none without the
    // TLS that was asked for.
    const auto require = [&](int code, const std::string& what, const std::string& next = "") {
        if (code != MOSQ_ERR_SUCCESS && why.empty())
            why = what + ": " + Failure(api, code, errno) + next;
    };
    require(api.threaded_set(client, true), "the MQTT library refused to run on a thread");
    require(api.int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311),
            "the MQTT library refused MQTT 3.1.1");
    // Small messages that should go at once: no waiting to fill a segment.
    require(api.int_option(client, MOSQ_OPT_TCP_NODELAY, 1),
            "the MQTT library refused to send at once (TCP_NODELAY)");
    api.connect_callback_set(client, OnConnect);
    api.message_callback_set(client, OnMessage);
    api.publish_callback_set(client, OnPublish);
    api.subscribe_callback_set(client, OnSubscribe);
    api.log_callback_set(client, OnLog);
    require(api.will_set(client, options.willTopic.c_str(),
                         static_cast<int>(options.willPayload.size()),
                         options.willPayload.constData(), QualityOfService, true),
            "the MQTT library refused the last will on " + options.willTopic,
            "; check Topic in [Mqtt]");
    if (!options.user.empty())
        require(api.username_pw_set(client, options.user.c_str(),
                                    options.password.empty() ? nullptr : options.password.c_str()),
                "the MQTT library refused the user name", "; check User in [Mqtt]");
    if (!options.caFile.empty() && why.empty()) {
        // Looked at first without waiting: the library's own open would hang on a pipe.
        why = CaFileProblem(options.caFile);
        if (why.empty())
            require(api.tls_set(client, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr),
                    "the MQTT library refused the CA file " + options.caFile.string(),
                    "; set CaFile in [Mqtt] to the PEM file of the CA that signed the broker's "
                    "certificate");
        // The host name is checked, always.
        if (why.empty())
            require(api.tls_insecure_set(client, false),
                    "the MQTT library refused to check the broker's host name");
    }
    if (!why.empty()) {
        StayOff(why);
        return;
    }
    session_->subscription = options.subscription;
    thread_ =
        std::thread([session = session_, options = std::move(options)] { Run(session, options); });
}

void MqttClient::StayOff(const std::string& why) {
    session_->done = true;
    QMetaObject::invokeMethod(
        this, [this, why] { emit Off(QString::fromStdString(why)); }, Qt::QueuedConnection);
}

MqttClient::~MqttClient() {
    {
        const std::lock_guard lock(session_->mutex);
        session_->owner = nullptr;
        session_->stopping = true;
        session_->wake.notify_all();
    }
    if (!thread_.joinable())
        return;
    std::unique_lock lock(session_->mutex);
    const bool ended = session_->wake.wait_for(lock, StopPatience, [&] { return session_->done; });
    lock.unlock();
    // A thread still in a name lookup or a connect keeps the session alive by itself.
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

bool MqttClient::Publish(const std::string& topic, const QByteArray& payload, bool retained) {
    if (session_->client == nullptr || !session_->connected)
        return false;
    // A broker slow to acknowledge (busy with a flood) must not make our own queue grow: a
    // retained message waits instead, and a newer one of its topic replaces it.
    const auto held = held_.find(topic);
    if (retained && (held != held_.end() || session_->unacknowledged >= Unacknowledged)) {
        if (held != held_.end())
            held->second = payload;
        else
            held_.emplace(topic, payload);
        session_->holding = true;
        if (session_->unacknowledged <= Unacknowledged / 2 && session_->holding.exchange(false))
            QMetaObject::invokeMethod(this, &MqttClient::SendHeld, Qt::QueuedConnection);
        return true;
    }
    int message = 0;
    return Publish(topic, payload, retained, message);
}

void MqttClient::SendHeld() {
    std::map<std::string, QByteArray> held;
    held.swap(held_);
    for (const auto& [topic, payload] : held)
        Publish(topic, payload, true);
}

bool MqttClient::Publish(const std::string& topic, const QByteArray& payload, bool retained,
                         int& message) {
    if (session_->client == nullptr || !session_->connected)
        return false;
    const Mosquitto& api = *session_->api;
    const int code =
        api.publish(session_->client, &message, topic.c_str(), static_cast<int>(payload.size()),
                    payload.constData(), QualityOfService, retained);
    // A connection lost meanwhile is said by Lost, and everything goes again at the next.
    if (code != MOSQ_ERR_SUCCESS && code != MOSQ_ERR_NO_CONN && code != MOSQ_ERR_CONN_LOST) {
        const QString what = QString::fromStdString("the MQTT library refused to publish on " +
                                                    topic + ": " + Failure(api, code, errno));
        QMetaObject::invokeMethod(
            this, [this, what] { emit Refused(what); }, Qt::QueuedConnection);
    }
    if (code != MOSQ_ERR_SUCCESS)
        return false;
    ++session_->unacknowledged;
    return true;
}

void MqttClient::TakeBacklog() {
    const auto end = std::chrono::steady_clock::now() + BacklogTurn;
    while (std::optional<MqttArrival> arrival = session_->Next()) {
        const QString topic = QString::fromUtf8(arrival->topic);
        if (arrival->tooLong)
            emit TooLong(topic, arrival->bytes);
        else
            emit Message(topic, arrival->payload, arrival->retained);
        if (std::chrono::steady_clock::now() >= end) {
            // The rest in a later turn, after what else has come meanwhile.
            QMetaObject::invokeMethod(this, &MqttClient::TakeBacklog, Qt::QueuedConnection);
            break;
        }
    }
    if (!dropReport_.isActive()) {
        const std::lock_guard lock(session_->mutex);
        if (session_->dropped > 0)
            dropReport_.start();
    }
}

void MqttClient::Farewell(const std::string& topic, const QByteArray& payload) {
    held_.erase(topic); // an older word of this topic must never follow the last one
    int message = 0;
    if (Publish(topic, payload, true, message))
        session_->farewell = message;
}

} // namespace tolvik
