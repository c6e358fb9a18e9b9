#pragma once

#include "serve/LineStatus.h"

#include <string>
#include <string_view>
#include <vector>

namespace serve {

// The Prometheus text page (format 0.0.4) of the lines' last completed readings:
// a station that is down or a channel in error has no temperature sample.
std::string renderMetrics(const std::vector<LineStatus>& lines, std::string_view version);

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// "25.3" from 253 tenths.
std::string tenthsText(int tenths);

} // namespace serve
