// SPDX-License-Identifier: MIT
#include "tests/e2e/MqttBroker.h"

#include "tests/e2e/Polling.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tolvik::testing {

namespace {

// The program's full path: children are started without a search of PATH.
std::string Tool(const std::string& name) {
    // PATH's folders come first, so a tool found there wins over the four fixed ones; with PATH
    // unset only those are searched.
    std::string folders = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
    folders += ":/usr/sbin:/usr/bin:/sbin:/bin"; // mosquitto lives in sbin
    std::istringstream list(folders);
    // Empty entries are skipped: an unset PATH leaves the list starting with ":", whose first
    // piece is empty and would otherwise be tried as "/" + name.
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    throw std::runtime_error(name + " is not installed (scripts/setup.sh installs it)");
}

// For setup steps that have to succeed: any status but 0 becomes an exception carrying the tool's
// error output. The command needs at least its first entry, the bare name that Tool() turns into a
// full path.
void Run(std::vector<std::string> command) {
    command.front() = Tool(command.front());
    const CommandResult result = RunCommand(command, {}, std::chrono::seconds(30));
    if (result.status != 0)
        throw std::runtime_error(command.front() + " failed: " + result.errors);
}

// Looks exactly one level below /usr/lib, where Debian-like systems keep one library folder per
// architecture, so the test need not know the machine's.
std::string DynamicSecurityPlugin() {
    for (const auto& folder : std::filesystem::directory_iterator("/usr/lib")) {
        const std::filesystem::path plugin = folder.path() / "mosquitto_dynamic_security.so";
        if (folder.is_directory() && std::filesystem::exists(plugin))
            return plugin.string();
    }
    throw std::runtime_error("mosquitto's dynamic security plugin is not installed (the package "
                             "mosquitto has it)");
}

} // namespace

// Prepares the folder, the users, the certificates and the configuration, but starts nothing; that
// is Start()'s part. The port is picked once, here, so a broker stopped and started again is found
// at the same address.
MqttBroker::MqttBroker(const std::filesystem::path& folder, bool tls,
                       const std::string& refusedSubscription)
    : folder_(folder / "broker"), tls_(tls), refusedSubscription_(refusedSubscription),
      port_(FreeLoopbackPort()) {
    std::filesystem::create_directories(folder_);
    std::string users;
    // One way of checking users or the other, never both: a plain password file, or the plugin
    // with its own rules file.
    if (refusedSubscription_.empty()) {
        Run({"mosquitto_passwd", "-c", "-b", (folder_ / "passwords").string(), User, password_});
        users = "password_file " + (folder_ / "passwords").string() + "\n";
    } else {
        // The plugin's rules file, with the user in it.
        Run({"mosquitto_ctrl", "dynsec", "init", (folder_ / "dynsec.json").string(), User,
             password_});
        // Only after init, since this edits the file init has just written.
        RefuseSubscription();
        users = "plugin " + DynamicSecurityPlugin() + "\nplugin_opt_config_file " +
                (folder_ / "dynsec.json").string() + "\n";
    }
    if (tls_)
        MakeCertificates();
    // Null when the user id has no entry in the user database, hence the fallback to root below.
    const passwd* self = ::getpwuid(::geteuid());
    std::string config = "persistence false\n"
                         "allow_anonymous false\n" +
                         users +
                         // As root, mosquitto would drop to a user that cannot read our folder.
                         "user " + (self ? self->pw_name : "root") + "\n" + "log_dest stderr\n" +
                         // Every message for the panel, however many: what is dropped, the
                         // panel dropped.
                         "max_queued_messages 0\n" + "listener " + std::to_string(port_) +
                         " 127.0.0.1\n";
    // The three names have to match what MakeCertificates() writes.
    if (tls_)
        config += "cafile " + CaFile().string() + "\ncertfile " +
                  (folder_ / "server.pem").string() + "\nkeyfile " +
                  (folder_ / "server.key").string() + "\n";
    WriteWholeFile(folder_ / "mosquitto.conf", config);
}

MqttBroker::~MqttBroker() {
    Stop();
}

// The order matters: both CAs first, then the server's key and request, then the signature, which
// needs ca.pem and ca.key. The stranger's CA signs nothing, so a client trusting only that one has
// to reject the server.
void MqttBroker::MakeCertificates() const {
    const auto at = [&](const char* name) { return (folder_ / name).string(); };
    for (const char* ca : {"ca", "stranger-ca"})
        Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             std::string("/CN=TOLVIK test ") + ca, "-keyout", at(ca) + ".key", "-out",
             at(ca) + ".pem"});
    Run({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
         "-keyout", at("server.key"), "-out", at("server.csr")});
    // The address goes in as an extension file at signing, because openssl x509 does not by
    // default take extensions over from a request. A client that reaches the broker as "localhost"
    // finds no matching name.
    WriteWholeFile(folder_ / "server.ext", "subjectAltName=IP:127.0.0.1\n");
    Run({"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey",
         at("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", at("server.ext"), "-out",
         at("server.pem")});
}

void MqttBroker::Start() {
    broker_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .command = {Tool("mosquitto"), "-c", (folder_ / "mosquitto.conf").string()},
        .output = folder_ / "broker.log"});
    // Returns only once the port is listening, so callers may connect at once. If it never does,
    // the exception carries the broker's own log.
    if (!PollUntil([&] { return ListeningOnLoopback(port_); }))
        throw std::runtime_error("the broker did not listen: " +
                                 ReadWholeFile(folder_ / "broker.log"));
}

// Works on the text, not on parsed JSON, so the filter is pasted in unescaped and a quote or
// backslash in it would break the file.
void MqttBroker::RefuseSubscription() const {
    // Into the rules init wrote: the user may publish anywhere, and the refusal is weighed
    // before the role's own "subscribe to anything".
    if (refusedSubscription_.find_first_of("\"\\") != std::string::npos)
        throw std::runtime_error("a filter for the plugin's rules without quotes, please");
    const std::filesystem::path file = folder_ / "dynsec.json";
    std::string rules = ReadWholeFile(file);
    const std::string acls = "\"acls\":\t[";
    // The first such list in the file is the one extended; the match includes the tab
    // mosquitto_ctrl puts after the colon.
    const std::size_t at = rules.find(acls);
    if (at == std::string::npos)
        throw std::runtime_error("mosquitto_ctrl wrote rules of another form: " + rules);
    // Goes in right after the opening bracket. Each new rule ends with a comma, which relies on
    // the list already holding an entry to follow.
    rules.insert(at + acls.size(),
                 "{\"acltype\":\"publishClientSend\",\"topic\":\"#\",\"allow\":true}, "
                 "{\"acltype\":\"subscribePattern\",\"topic\":\"" +
                     refusedSubscription_ + "\",\"priority\":100,\"allow\":false}, ");
    WriteWholeFile(file, rules);
}

// Does nothing without a running broker, so the destructor may call it after a test already has.
// Configuration, log and port stay for the next Start().
void MqttBroker::Stop() {
    if (broker_)
        broker_->Stop();
    broker_.reset();
}

std::string MqttBroker::Log() const {
    return ReadWholeFile(folder_ / "broker.log");
}

// What each client needs to be let in: anonymous users are refused, and a TLS listener needs the
// CA to check against.
std::vector<std::string> MqttBroker::ClientArguments() const {
    std::vector<std::string> arguments{"-h", "127.0.0.1", "-p", std::to_string(port_),
                                       "-u", User,        "-P", password_};
    if (tls_) {
        arguments.emplace_back("--cafile");
        arguments.push_back(CaFile().string());
    }
    return arguments;
}

// The client's exit status is not looked at, as ending by its time limit is the normal case. A
// broker that is down therefore reads as an empty map, the same as one that keeps nothing.
std::map<std::string, std::string> MqttBroker::Retained(const std::string& filter) const {
    std::vector<std::string> command{Tool("mosquitto_sub")};
    for (const std::string& argument : ClientArguments())
        command.push_back(argument);
    // "-W 1" ends the client after a second even if nothing more comes; "-t" stands last because
    // the filter follows it.
    for (const char* option : {"--retained-only", "-v", "-W", "1", "-t"})
        command.emplace_back(option);
    command.push_back(filter);
    const CommandResult result = RunCommand(command, {});
    std::map<std::string, std::string> messages;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // Split at the first space only: "lab/bench1/relay/4/set PULSE 300" gives the payload
        // "PULSE 300". A topic with a space in it would be cut short.
        const std::size_t space = line.find(' ');
        if (space != std::string::npos)
            messages[line.substr(0, space)] = line.substr(space + 1);
        else
            messages[line] = "";
    }
    return messages;
}

// With quality of service 1 the client waits for the broker's acknowledgement, so on return the
// broker has the message. A failure marks the test as failed but leaves only this function; the
// caller goes on.
void MqttBroker::Publish(const std::string& topic, const std::string& payload,
                         bool retained) const {
    std::vector<std::string> command{Tool("mosquitto_pub")};
    for (const std::string& argument : ClientArguments())
        command.push_back(argument);
    for (const std::string& part : {std::string("-q"), std::string("1"), std::string("-t"), topic,
                                    std::string("-m"), payload})
        command.push_back(part);
    if (retained)
        command.emplace_back("-r");
    const CommandResult result = RunCommand(command, {});
    ASSERT_EQ(result.status, 0) << result.errors;
}

// The payload is read from the file by the client, as one of many megabytes would not fit on a
// command line.
void MqttBroker::PublishFile(const std::string& topic, const std::filesystem::path& file) const {
    std::vector<std::string> command{Tool("mosquitto_pub")};
    for (const std::string& argument : ClientArguments())
        command.push_back(argument);
    for (const std::string& part : {std::string("-q"), std::string("1"), std::string("-t"), topic,
                                    std::string("-f"), file.string()})
        command.push_back(part);
    const CommandResult result = RunCommand(command, {}, std::chrono::seconds(30));
    ASSERT_EQ(result.status, 0) << result.errors;
}

// Returns as soon as the client is started, perhaps before it is subscribed: a message published
// straight away can be missed unless it is retained. The caller owns the client and has to keep it
// for as long as it watches.
std::unique_ptr<ChildProcess> MqttBroker::Watch(const std::vector<std::string>& filters,
                                                const std::filesystem::path& file) const {
    std::vector<std::string> command{Tool("mosquitto_sub")};
    for (const std::string& argument : ClientArguments())
        command.push_back(argument);
    for (const char* option : {"-q", "1", "-F", "%t %p"})
        command.emplace_back(option);
    for (const std::string& filter : filters) {
        command.emplace_back("-t");
        command.push_back(filter);
    }
    return std::make_unique<ChildProcess>(
        ChildProcess::Options{.command = command, .output = file});
}

// Returns while the client is still sending, so a test can act during the flood. Its exit says the
// messages were sent, not that the panel has handled them. All go over one connection to one
// topic, so they keep their order.
std::unique_ptr<ChildProcess> MqttBroker::Flood(const std::string& topic,
                                                const std::string& payload, int times) const {
    std::vector<std::string> command{Tool("mosquitto_pub")};
    for (const std::string& argument : ClientArguments())
        command.push_back(argument);
    for (const std::string& part :
         {std::string("-q"), std::string("0"), std::string("-t"), topic, std::string("-m"), payload,
          std::string("--repeat"), std::to_string(times)})
        command.push_back(part);
    return std::make_unique<ChildProcess>(
        ChildProcess::Options{.command = command, .output = folder_ / "flood.log"});
}

} // namespace tolvik::testing
