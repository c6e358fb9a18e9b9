#include "serve/MqttOutbox.h"

namespace serve {

std::vector<MqttMessage> MqttOutbox::update(std::size_t line, const LineStatus& status) {
    if (lines_.size() <= line) {
        lines_.resize(line + 1);
    }
    std::vector<Station>& stations = lines_[line];
    stations.resize(status.stations.size());
    std::vector<MqttMessage> out;
    for (std::size_t i = 0; i < status.stations.size(); ++i) {
        const StationStatus& now = status.stations[i];
        Station& memo = stations[i];
        if (mqtt_.homeassistant && now.moduleId && now.moduleId != memo.moduleId) {
            memo.moduleId = now.moduleId;
            memo.discovery = discoveryMessages(mqtt_, status.name, now.config, *now.moduleId);
            out.insert(out.end(), memo.discovery.begin(), memo.discovery.end());
        }
        if (now.settled && now.settled != memo.settled) {
            memo.settled = now.settled;
            memo.state = MqttMessage{stateTopic(mqtt_, status.name, now.config.address),
                                     statePayload(status.name, now, *now.settled)};
            out.push_back(*memo.state);
        }
    }
    return out;
}

std::vector<MqttMessage> MqttOutbox::latest() const {
    std::vector<MqttMessage> out;
    for (const auto& stations : lines_) {
        for (const Station& station : stations) {
            out.insert(out.end(), station.discovery.begin(), station.discovery.end());
        }
    }
    for (const auto& stations : lines_) {
        for (const Station& station : stations) {
            if (station.state) {
                out.push_back(*station.state);
            }
        }
    }
    return out;
}

} // namespace serve
