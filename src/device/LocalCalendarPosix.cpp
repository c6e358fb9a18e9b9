// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/LocalCalendar.h"

namespace device {

std::tm LocalCalendar(std::time_t seconds, long& offsetSeconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    offsetSeconds = local.tm_gmtoff;
    return local;
}

} // namespace device
