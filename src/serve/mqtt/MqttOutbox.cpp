// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/mqtt/MqttOutbox.h"

#include <algorithm>

namespace serve {

// Remembers, per line and station, the messages last made for the broker, and hands back those
// that are new. update compares a status with that memory, latest replays it for a fresh
// connection, and retire empties topics and forgets them. Sending is left to the caller, who must
// not drop what update returns: the same reading or configuration is not returned by it twice in a
// row.
std::vector<MqttMessage> MqttOutbox::update(const LineStatus& status) {
    std::map<int, Station>& stations = lines_[status.name];
    std::vector<MqttMessage> out;
    for (const StationStatus& now : status.stations) {
        Station& memo = stations[now.config.address];
        // A status without a module ID leaves the memory alone. A station that goes down and
        // returns with the same module and configuration therefore sends no discovery again;
        // another ID does.
        if (mqtt_.homeassistant && now.moduleId &&
            (now.moduleId != memo.moduleId || now.config != memo.described)) {
            memo.moduleId = now.moduleId;
            memo.described = now.config;
            memo.discovery = discoveryMessages(mqtt_, status.name, now.config, *now.moduleId);
            out.insert(out.end(), memo.discovery.begin(), memo.discovery.end());
            for (const MqttMessage& message : memo.discovery) {
                given_.insert(message.topic);
            }
        }
        // The time of settling is the mark of news, not the values: equal temperatures read in a
        // later round still go out, with their new time.
        if (now.settled && now.settled != memo.settled) {
            memo.settled = now.settled;
            memo.state = MqttMessage{stateTopic(mqtt_, status.name, now.config.address),
                                     statePayload(status.name, now, *now.settled)};
            out.push_back(*memo.state);
            given_.insert(memo.state->topic);
        }
    }
    return out;
}

std::vector<MqttMessage> MqttOutbox::latest() const {
    std::vector<MqttMessage> out;
    for (const auto& [name, stations] : lines_) {
        for (const auto& [address, station] : stations) {
            out.insert(out.end(), station.discovery.begin(), station.discovery.end());
        }
    }
    // A second pass, so that every sensor's configuration precedes every state, across stations
    // too.
    for (const auto& [name, stations] : lines_) {
        for (const auto& [address, station] : stations) {
            if (station.state) {
                out.push_back(*station.state);
            }
        }
    }
    return out;
}

std::vector<MqttMessage> MqttOutbox::retire(const std::set<std::string>& keep) {
    const auto gone = [&keep](const std::string& topic) { return keep.count(topic) == 0; };
    std::vector<MqttMessage> out;
    for (auto topic = given_.begin(); topic != given_.end();) {
        if (gone(*topic)) {
            // The topic is copied out before the erase destroys it; erase then gives the next
            // element, so only the other branch steps on.
            out.push_back({*topic, ""});
            topic = given_.erase(topic);
        } else {
            ++topic;
        }
    }
    for (auto line = lines_.begin(); line != lines_.end();) {
        std::map<int, Station>& stations = line->second;
        for (auto it = stations.begin(); it != stations.end();) {
            std::vector<MqttMessage>& discovery = it->second.discovery;
            // A station may stay while one of its channels is no longer exported. Left here, that
            // channel's configuration would go out again through latest and undo the emptying.
            discovery.erase(std::remove_if(discovery.begin(), discovery.end(),
                                           [&](const MqttMessage& m) { return gone(m.topic); }),
                            discovery.end());
            it = gone(stateTopic(mqtt_, line->first, it->first)) ? stations.erase(it)
                                                                 : std::next(it);
        }
        line = stations.empty() ? lines_.erase(line) : std::next(line);
    }
    return out;
}

} // namespace serve
