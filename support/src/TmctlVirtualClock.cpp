// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TmctlVirtualClock.h"

namespace {
const auto kWallStart = std::chrono::system_clock::from_time_t(1800000000);
} // namespace

std::chrono::steady_clock::time_point TmctlVirtualClock::now() {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed()));
}

std::chrono::system_clock::time_point TmctlVirtualClock::wallNow() {
    return kWallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed());
}

void TmctlVirtualClock::sleepUntil(std::chrono::steady_clock::time_point until) {
    advanceTo(std::chrono::duration_cast<VirtualTime::Duration>(until.time_since_epoch()));
}
