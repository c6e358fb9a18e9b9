// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <string>

namespace device {

// ISO 8601 local time to the millisecond, with the UTC offset, so that the
// hour that repeats when the clocks go back stays unambiguous:
// 2026-12-13T16:30:00.200+01:00. The time stamp of every record that tmctl
// and the console write.
std::string IsoLocalTime(std::chrono::system_clock::time_point time);

} // namespace device
