// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Child.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace serve::test {

// A TLS listener's certificate and key, and the CA that a client certificate
// must come from (empty: no client certificate asked for).
struct BrokerTls {
    std::string cert;
    std::string key;
    std::string clientCa;
};

// Debian's mosquitto on a free loopback port, its configuration in `dir`; with
// `password` set, it takes only `user` with that password; with `tls`, a TLS
// listener as well, on tlsPort().
class Broker {
public:
    explicit Broker(std::string dir, std::string user = {}, std::string password = {},
                    const std::optional<BrokerTls>& tls = std::nullopt);
    ~Broker();

    // Starts again on the same port (its retained messages gone with it).
    bool start();
    void stop();
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

private:
    std::string dir_;
    int port_;
    int tlsPort_ = 0;
    int starts_ = 0;
    std::unique_ptr<Child> process_;
};

struct Received {
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point at;
};

// A client that subscribes to `filter` and keeps every message, by topic, in order.
class Subscriber {
public:
    Subscriber(int port, const std::string& filter);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::map<std::string, std::vector<Received>> messages() const;
    // The last payload of `topic`, or "" when none came.
    std::string last(const std::string& topic) const;
    std::size_t topicCount() const;
    // Calls `each` for every message from the network thread, as it arrives.
    void onMessage(std::function<void(const std::string& topic, const Received&)> each);

private:
    static void received(mosquitto*, void* self, const mosquitto_message* message);
    static void connected(mosquitto*, void* self, int rc);

    std::string filter_;
    mosquitto* client_ = nullptr;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Received>> messages_;
    std::function<void(const std::string&, const Received&)> each_;
};

} // namespace serve::test
