// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/LocalCalendar.h"

namespace device {

std::tm LocalCalendar(std::time_t seconds, long& offsetSeconds) {
    std::tm local{};
    localtime_s(&local, &seconds);
    // The local fields read as if they were UTC, less the moment itself.
    std::tm asUtc = local;
    offsetSeconds = static_cast<long>(_mkgmtime(&asUtc) - seconds);
    return local;
}

} // namespace device
