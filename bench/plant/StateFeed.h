// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <functional>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace plant {

// A subscriber to a broker on this machine that hands each message on as it comes and
// keeps none, so that a run of hours holds no more than a run of minutes. It connects
// again a second after losing the broker.
class StateFeed {
public:
    using Each = std::function<void(const std::string& topic, const std::string& payload,
                                    bool retained, std::chrono::steady_clock::time_point at)>;
    StateFeed(int port, const std::string& filter, Each each);
    ~StateFeed();
    StateFeed(const StateFeed&) = delete;
    StateFeed& operator=(const StateFeed&) = delete;

private:
    static void connected(mosquitto* client, void* self, int rc);
    static void received(mosquitto*, void* self, const mosquitto_message* message);

    std::string filter_;
    Each each_;
    mosquitto* client_ = nullptr;
};

} // namespace plant
