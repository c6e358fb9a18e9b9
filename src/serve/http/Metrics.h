// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/poll/LineStatus.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

struct MqttStatus {
    bool connected = false;
    std::uint64_t publishFailures = 0;
    std::string broker;
    // When it last connected or was last found unreachable.
    std::optional<std::chrono::system_clock::time_point> since;
    std::string lastError;
};

// The Prometheus text page (format 0.0.4) of the lines' last completed readings:
// a station that is down or a channel in error has no temperature sample. The
// broker's two series only when the service publishes to one. Written into `into`,
// whose room is used again.
std::string renderMetrics(const std::vector<LineStatus>& lines, std::string_view version,
                          const std::optional<MqttStatus>& mqtt = std::nullopt,
                          std::string into = {});

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// "25.3" from 253 tenths.
std::string tenthsText(int tenths);

} // namespace serve
