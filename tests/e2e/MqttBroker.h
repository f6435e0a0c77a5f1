// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvik::testing {

// A real mosquitto broker of the test's own on 127.0.0.1: a free port, a password file made
// by mosquitto_passwd, nothing kept across a restart, and with `tls` a TLS listener whose
// certificate (for 127.0.0.1) a test CA made by openssl signed. With `refusedSubscription`
// the broker's ACL refuses that one subscription to the user and allows everything else: an
// ACL of mosquitto's dynamic security plugin (an acl_file of this mosquitto grants every
// subscription and only holds the messages back). Read and driven
// with mosquitto_sub and mosquitto_pub only.
class MqttBroker {
public:
    static constexpr const char* User = "panel";

    MqttBroker(const std::filesystem::path& folder, bool tls,
               const std::string& refusedSubscription = "");
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    void Start();
    void Stop();
    int Port() const { return port_; }
    const std::string& Password() const { return password_; }
    std::filesystem::path CaFile() const { return folder_ / "ca.pem"; }
    // A CA that signed nothing of this broker's.
    std::filesystem::path StrangerCaFile() const { return folder_ / "stranger-ca.pem"; }

    // What the broker logged (connects and disconnects, one line each).
    std::string Log() const;
    // topic -> payload of every retained message under `filter`.
    std::map<std::string, std::string> Retained(const std::string& filter) const;
    void Publish(const std::string& topic, const std::string& payload, bool retained = false) const;
    // The whole of `file` as one message.
    void PublishFile(const std::string& topic, const std::filesystem::path& file) const;
    // A client that writes every message under `filters` to `file` as it comes, one
    // "<topic> <payload>" line each (an empty payload leaves "<topic> "), until it is ended.
    std::unique_ptr<ChildProcess> Watch(const std::vector<std::string>& filters,
                                        const std::filesystem::path& file) const;
    // A client publishing `payload` to `topic` `times` times, as fast as the broker takes them
    // (quality of service 0, as a runaway script would); it ends once all are sent.
    std::unique_ptr<ChildProcess> Flood(const std::string& topic, const std::string& payload,
                                        int times) const;

private:
    std::vector<std::string> ClientArguments() const;
    void MakeCertificates() const;
    void RefuseSubscription() const;

    std::filesystem::path folder_;
    bool tls_;
    std::string refusedSubscription_;
    int port_;
    std::string password_ = "pa55-w0rd-for-the-test";
    std::unique_ptr<ChildProcess> broker_;
};

} // namespace tolvik::testing
