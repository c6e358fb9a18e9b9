// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <ctime>

namespace device {

// The local calendar time at `seconds`, and how far local time was then ahead of
// UTC, in seconds (negative west of Greenwich).
std::tm LocalCalendar(std::time_t seconds, long& offsetSeconds);

} // namespace device
