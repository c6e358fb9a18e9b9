// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/Ramp.h"

#include <cmath>
#include <cstdint>

namespace modulesim {

int rampTenths(const Ramp& ramp, int channel, std::chrono::microseconds elapsed) {
    const double rate = ramp.tenthsPerMinute.at(static_cast<std::size_t>(channel));
    const double minutes = std::chrono::duration<double, std::ratio<60>>(elapsed).count();
    const auto climbed = static_cast<std::int64_t>(std::floor(rate * minutes));
    if (ramp.spanTenths <= 0) {
        return static_cast<int>(climbed);
    }
    const std::int64_t span = ramp.spanTenths;
    return static_cast<int>(((climbed % span) + span) % span);
}

} // namespace modulesim
