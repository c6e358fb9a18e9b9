// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/LocalTime.h"

#include "device/LocalCalendar.h"

#include <cstdio>
#include <ctime>

namespace device {

std::string IsoLocalTime(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    auto seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
    long long millis = sinceEpoch.count() % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    long offsetSeconds = 0;
    const std::tm local = LocalCalendar(seconds, offsetSeconds);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = offsetSeconds / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03lld%c%02ld:%02ld", stamp, millis,
                  offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return out;
}

} // namespace device
