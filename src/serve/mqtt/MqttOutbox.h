// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/config/Config.h"
#include "serve/mqtt/MqttMessages.h"
#include "serve/poll/LineStatus.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace serve {

// Which messages a line's new status brings, and the latest of each station for
// a fresh connection: one state per station and round, never a backlog of old
// ones. Lines by name and stations by address, so that a reload keeps what
// stays. Not locked: its client holds the lock.
class MqttOutbox {
public:
    explicit MqttOutbox(MqttConfig mqtt) : mqtt_(std::move(mqtt)) {}

    // The states settled since the line's last status, and the discovery messages
    // of a station whose module ID or configuration is new.
    std::vector<MqttMessage> update(const LineStatus& status);
    // The discovery messages, then each station's latest state.
    std::vector<MqttMessage> latest() const;
    // An empty retained message (which the broker takes as "delete") for every
    // topic given out that `keep` does not hold; those topics are forgotten.
    std::vector<MqttMessage> retire(const std::set<std::string>& keep);

private:
    struct Station {
        std::optional<std::chrono::system_clock::time_point> settled;
        std::optional<MqttMessage> state;
        std::optional<int> moduleId;
        std::optional<StationConfig> described; // what `discovery` was made from
        std::vector<MqttMessage> discovery;
    };

    MqttConfig mqtt_;
    std::map<std::string, std::map<int, Station>> lines_;
    // Every topic given out since, also those a station's new configuration
    // no longer has.
    std::set<std::string> given_;
};

} // namespace serve
