#pragma once

#include <chrono>
#include <string>

namespace cli {

// ISO 8601 local time to the millisecond, with the UTC offset:
// 2026-12-13T16:30:00.200+01:00.
std::string isoLocalTime(std::chrono::system_clock::time_point time);

} // namespace cli
