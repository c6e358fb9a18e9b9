// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Mosquitto.h"

#include <mosquitto.h>

#include <csignal>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace serve::test {

Broker::Broker(std::string dir, std::string user, std::string password,
               const std::optional<BrokerTls>& tls)
    : dir_(std::move(dir)), port_(freePort()) {
    // Run as root, it would become the user "mosquitto" and not read our folder.
    const passwd* self = getpwuid(geteuid());
    std::string config = "listener " + std::to_string(port_) +
                         " 127.0.0.1\npersistence false\nlog_dest stderr\n"
                         "log_type error\nlog_type warning\nlog_type notice\nuser " +
                         std::string(self != nullptr ? self->pw_name : "root") + "\n";
    if (password.empty()) {
        config += "allow_anonymous true\n";
    } else {
        const std::string file = dir_ + "/mosquitto.passwd";
        writeFile(file, "");
        Child passwd({"mosquitto_passwd", "-b", file, user, password}, dir_ + "/passwd.out",
                     dir_ + "/passwd.err");
        passwd.waitExit(std::chrono::seconds(30));
        config += "allow_anonymous false\npassword_file " + file + "\n";
    }
    if (tls) {
        tlsPort_ = freePort();
        config += "listener " + std::to_string(tlsPort_) + " 127.0.0.1\ncertfile " + tls->cert +
                  "\nkeyfile " + tls->key + "\n";
        if (!tls->clientCa.empty()) {
            config += "cafile " + tls->clientCa + "\nrequire_certificate true\n";
        }
    }
    writeFile(dir_ + "/mosquitto.conf", config);
    start();
}

Broker::~Broker() {
    stop();
}

bool Broker::start() {
    ++starts_;
    process_ = std::make_unique<Child>(
        std::vector<std::string>{"mosquitto", "-c", dir_ + "/mosquitto.conf"},
        dir_ + "/mosquitto.out", dir_ + "/mosquitto-" + std::to_string(starts_) + ".err");
    // Listening once a client gets its CONNACK.
    return eventually(
        [&] {
            mosquitto* probe = mosquitto_new(nullptr, true, nullptr);
            const bool up = mosquitto_connect(probe, "127.0.0.1", port_, 5) == MOSQ_ERR_SUCCESS;
            mosquitto_destroy(probe);
            return up;
        },
        std::chrono::seconds(30));
}

void Broker::stop() {
    if (process_) {
        process_->signal(SIGTERM);
        process_->waitExit(std::chrono::seconds(30));
        process_.reset();
    }
}

Subscriber::Subscriber(int port, const std::string& filter) : filter_(filter) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(client_, &Subscriber::received);
    mosquitto_connect_callback_set(client_, &Subscriber::connected);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect_async(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
}

Subscriber::~Subscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void Subscriber::connected(mosquitto* client, void* self, int rc) {
    if (rc == 0) {
        mosquitto_subscribe(client, nullptr, static_cast<Subscriber*>(self)->filter_.c_str(), 1);
    }
}

void Subscriber::received(mosquitto*, void* self, const mosquitto_message* message) {
    auto* me = static_cast<Subscriber*>(self);
    const Received got{std::string(static_cast<const char*>(message->payload),
                                   static_cast<std::size_t>(message->payloadlen)),
                       message->retain, std::chrono::steady_clock::now()};
    std::function<void(const std::string&, const Received&)> each;
    {
        std::lock_guard lock(me->mutex_);
        me->messages_[message->topic].push_back(got);
        each = me->each_;
    }
    if (each) {
        each(message->topic, got);
    }
}

void Subscriber::onMessage(std::function<void(const std::string&, const Received&)> each) {
    std::lock_guard lock(mutex_);
    each_ = std::move(each);
}

std::map<std::string, std::vector<Received>> Subscriber::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::string Subscriber::last(const std::string& topic) const {
    std::lock_guard lock(mutex_);
    const auto it = messages_.find(topic);
    return it == messages_.end() || it->second.empty() ? "" : it->second.back().payload;
}

std::size_t Subscriber::topicCount() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

} // namespace serve::test
