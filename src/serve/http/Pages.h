// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/http/Http.h"
#include "serve/http/Metrics.h"
#include "serve/poll/LineStatus.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace serve {

// /metrics for Prometheus, / for a person with a browser; 404 for any other path,
// 405 for any method but GET and HEAD. /metrics is written into `into`.
HttpResponse route(std::string_view method, std::string_view path,
                   const std::vector<LineStatus>& lines, std::string_view version,
                   std::chrono::system_clock::time_point now,
                   const std::optional<MqttStatus>& mqtt = std::nullopt, std::string into = {});

// Lines, stations, last values and their age, as a small HTML page; with `mqtt`,
// the broker: connected or not, since when, and its last error.
std::string statusPage(const std::vector<LineStatus>& lines, std::string_view version,
                       std::chrono::system_clock::time_point now,
                       const std::optional<MqttStatus>& mqtt = std::nullopt);

} // namespace serve
