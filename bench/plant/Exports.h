// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What tmctl-serve exported, read back from its /metrics page and its MQTT states.
namespace plant {

struct StationKey {
    std::string line;
    int address = 0;
    auto operator<=>(const StationKey&) const = default;
};

struct StationExport {
    std::optional<bool> up;
    std::optional<std::chrono::system_clock::time_point> lastSuccess;
    std::string name;          // the label `station`
    std::map<int, int> tenths; // by channel 1..4: the temperatures exported
};

struct MetricsPage {
    std::map<StationKey, StationExport> stations;
    std::map<std::string, bool> lineUp;
    std::map<std::string, std::uint64_t> roundsSkipped;
};

MetricsPage parseMetrics(std::string_view page);

struct StateMessage {
    StationKey station;
    std::chrono::system_clock::time_point time;
    bool up = false;
    std::vector<std::optional<int>> tenths; // per channel, null as nothing
};

// Nothing when the payload is not a state (an emptied topic, a status word).
std::optional<StateMessage> parseState(std::string_view payload);

// "2026-12-14T12:00:00.123+01:00" as the instant it names.
std::optional<std::chrono::system_clock::time_point> parseIsoTime(const std::string& text);

} // namespace plant
