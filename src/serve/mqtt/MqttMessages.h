// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/config/Config.h"
#include "serve/poll/LineStatus.h"

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What goes to the broker, as topics and payloads: no client, no clock.
namespace serve {

// Every message the service publishes is retained: a late subscriber (Home
// Assistant after a restart) gets the last of each at once.
struct MqttMessage {
    std::string topic;
    std::string payload;
    bool operator==(const MqttMessage&) const = default;
};

inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

// <prefix>/<node>/status: online, or offline as the will and on a clean stop.
std::string statusTopic(const MqttConfig& mqtt);
// <prefix>/<node>/<line>/<address>/state
std::string stateTopic(const MqttConfig& mqtt, std::string_view line, int address);

// The station's state as one JSON object, stamped `time` (ISO 8601, local, ms):
// up, and its four temperatures in °C, null for a channel in error or not exported
// and all four null for a station that is down.
std::string statePayload(std::string_view line, const StationStatus& station,
                         std::chrono::system_clock::time_point time);

// A channel's id in Home Assistant, from where it is (channel 1..4): letters,
// digits, _ and - only, the same on every start, and distinct for distinct lines.
std::string uniqueId(const MqttConfig& mqtt, std::string_view line, int address, int channel);
// homeassistant/sensor/<unique id>/config
std::string discoveryTopic(const MqttConfig& mqtt, std::string_view line, int address, int channel);

// Every topic that `lines` may publish to: each station's state and, with
// discovery, each exported channel's configuration.
std::set<std::string> publishedTopics(const MqttConfig& mqtt, const std::vector<LineConfig>& lines);

// One retained sensor configuration per exported channel of the station, its
// device named by the module's ID.
std::vector<MqttMessage> discoveryMessages(const MqttConfig& mqtt, std::string_view line,
                                           const StationConfig& station, int moduleId);

} // namespace serve
