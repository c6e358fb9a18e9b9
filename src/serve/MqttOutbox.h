#pragma once

#include "serve/Config.h"
#include "serve/LineStatus.h"
#include "serve/MqttMessages.h"

#include <chrono>
#include <optional>
#include <vector>

namespace serve {

// Which messages a line's new status brings, and the latest of each station for
// a fresh connection: one state per station and round, never a backlog of old
// ones. Not locked: its client holds the lock.
class MqttOutbox {
public:
    explicit MqttOutbox(MqttConfig mqtt) : mqtt_(std::move(mqtt)) {}

    // The states settled since the line's last status, and the discovery messages
    // of a station whose module ID is new.
    std::vector<MqttMessage> update(std::size_t line, const LineStatus& status);
    // The discovery messages, then each station's latest state.
    std::vector<MqttMessage> latest() const;

private:
    struct Station {
        std::optional<std::chrono::system_clock::time_point> settled;
        std::optional<MqttMessage> state;
        std::optional<int> moduleId;
        std::vector<MqttMessage> discovery;
    };

    MqttConfig mqtt_;
    std::vector<std::vector<Station>> lines_;
};

} // namespace serve
