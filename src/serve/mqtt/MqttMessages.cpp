// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/mqtt/MqttMessages.h"

#include "device/LocalTime.h"

#include <nlohmann/json.hpp>

namespace serve {

namespace {

using Json = nlohmann::ordered_json;

// The module's kind, for Home Assistant's device card; no vendor is claimed.
constexpr const char* kModel = "Four-channel temperature transmitter (Modbus RTU)";

// Builds the topics, ids and JSON payloads that go to the broker, from configuration and station
// status alone; nothing is kept between calls. Topics and ids come from shared helpers, so the
// topic a state goes out on, the one a discovery message points to and the one publishedTopics
// lists agree byte for byte. Ids pass through stationId, which cleans prefix and node here with a
// lossy replacement ("a.b" and "a_b" both give "a_b") but encodes the line name reversibly.
std::string idText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        out += kept ? c : '_';
    }
    return out;
}

// A line's name in an id, one to one: letters, digits and - as they are, _ as
// __, any other byte as _ and two hex digits ("hall.2" hall_2e2, "hall_2" hall__2).
std::string lineIdText(std::string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : line) {
        // Through unsigned char, because char may be signed: a UTF-8 byte such as 0xC3 would
        // otherwise be negative and index outside kHex. Here it becomes "_c3".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-') {
            out += c;
        } else if (c == '_') {
            // The doubling keeps a real underscore apart from an escape: "a." gives "a_2e", while
            // a line named "a_2e" gives "a__2e".
            out += "__";
        } else {
            out += '_';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// The line's part is followed only by digits, so two lines never share an id.
std::string stationId(const MqttConfig& mqtt, std::string_view line, int address) {
    // Prefix "tm", node "pi.1", line "hall.2" and address 7 give "tm_pi_1_hall_2e2_7".
    return idText(mqtt.topicPrefix + "_" + mqtt.node) + "_" + lineIdText(line) + "_" +
           std::to_string(address);
}

std::string deviceName(std::string_view line, const StationConfig& station) {
    return station.name.empty() ? std::string(line) + " station " + std::to_string(station.address)
                                : station.name;
}

} // namespace

std::string statusTopic(const MqttConfig& mqtt) {
    return mqtt.topicPrefix + "/" + mqtt.node + "/status";
}

std::string stateTopic(const MqttConfig& mqtt, std::string_view line, int address) {
    // The line's name goes in as it stands, not encoded as in ids. MqttOutbox::retire compares
    // these strings whole, so any change to the format makes topics already given out count as
    // gone.
    return mqtt.topicPrefix + "/" + mqtt.node + "/" + std::string(line) + "/" +
           std::to_string(address) + "/state";
}

std::string statePayload(std::string_view line, const StationStatus& station,
                         std::chrono::system_clock::time_point time) {
    // An unknown state counts as down. Requiring the temperatures as well is what allows them to
    // be dereferenced in the loop below.
    const bool up = station.up.value_or(false) && station.temperatures.has_value();
    Json temperatures = Json::array();
    for (std::size_t i = 0; i < station.config.channels.size(); ++i) {
        // A channel that is not exported still takes its place as null: the discovery template
        // picks a value by position, so leaving one out would shift those after it.
        const std::optional<int> tenths =
            up && station.config.channels[i].exported ? (*station.temperatures)[i] : std::nullopt;
        // Readings are whole tenths of a degree: 215 becomes 21.5 and -5 becomes -0.5.
        temperatures.push_back(tenths ? Json(*tenths / 10.0) : Json(nullptr));
    }
    Json out;
    out["time"] = device::IsoLocalTime(time);
    out["line"] = std::string(line);
    out["address"] = station.config.address;
    out["station"] = station.config.name.empty() ? Json(nullptr) : Json(station.config.name);
    out["up"] = up;
    out["temperatures_c"] = std::move(temperatures);
    return out.dump();
}

std::string uniqueId(const MqttConfig& mqtt, std::string_view line, int address, int channel) {
    return stationId(mqtt, line, address) + "_" + std::to_string(channel);
}

std::string discoveryTopic(const MqttConfig& mqtt, std::string_view line, int address,
                           int channel) {
    return "homeassistant/sensor/" + uniqueId(mqtt, line, address, channel) + "/config";
}

std::set<std::string> publishedTopics(const MqttConfig& mqtt,
                                      const std::vector<LineConfig>& lines) {
    std::set<std::string> out;
    for (const LineConfig& line : lines) {
        for (const StationConfig& station : line.stations) {
            out.insert(stateTopic(mqtt, line.name, station.address));
            // With discovery off the loop ends before its first channel, so discovery topics given
            // out earlier are missing from the set and retire empties them.
            for (std::size_t i = 0; mqtt.homeassistant && i < station.channels.size(); ++i) {
                if (station.channels[i].exported) {
                    out.insert(
                        discoveryTopic(mqtt, line.name, station.address, static_cast<int>(i) + 1));
                }
            }
        }
    }
    return out;
}

std::vector<MqttMessage> discoveryMessages(const MqttConfig& mqtt, std::string_view line,
                                           const StationConfig& station, int moduleId) {
    // Built once and copied into each channel's configuration; the equal identifiers are what
    // groups the sensors under one device in Home Assistant.
    Json device;
    // The ID may repeat between modules: where the module sits keeps two apart.
    device["identifiers"] = Json::array(
        {stationId(mqtt, line, station.address) + "_module_" + std::to_string(moduleId)});
    device["name"] = deviceName(line, station);
    device["model"] = kModel;
    device["serial_number"] = std::to_string(moduleId);

    std::vector<MqttMessage> out;
    for (std::size_t i = 0; i < station.channels.size(); ++i) {
        const ChannelExport& channel = station.channels[i];
        if (!channel.exported) {
            continue;
        }
        // Channels count from 1 in names and ids but from 0 in the payload's array: channel 3
        // reads temperatures_c[2].
        const int number = static_cast<int>(i) + 1;
        const std::string id = uniqueId(mqtt, line, station.address, number);
        Json config;
        config["name"] =
            channel.sensor.empty() ? "Channel " + std::to_string(number) : channel.sensor;
        // Made from the place and not from the module, unlike the device's identifiers: after a
        // module is replaced, the sensor keeps its id and moves to the new device.
        config["unique_id"] = id;
        config["state_topic"] = stateTopic(mqtt, line, station.address);
        // null (a channel in error, a station down) renders as None: unknown in
        // Home Assistant, never an old value.
        config["value_template"] = "{{ value_json.temperatures_c[" + std::to_string(i) + "] }}";
        config["device_class"] = "temperature";
        config["unit_of_measurement"] = "°C";
        config["state_class"] = "measurement";
        // Availability follows the service's own status topic. A single station that is down shows
        // through its null values instead.
        config["availability_topic"] = statusTopic(mqtt);
        config["payload_available"] = kOnline;
        config["payload_not_available"] = kOffline;
        config["qos"] = mqtt.qos;
        config["device"] = device;
        out.push_back({discoveryTopic(mqtt, line, station.address, number), config.dump()});
    }
    return out;
}

} // namespace serve
