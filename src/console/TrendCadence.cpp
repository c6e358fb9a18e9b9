// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendCadence.h"

#include <algorithm>

TrendCadence::TrendCadence(std::chrono::milliseconds interval)
    : interval_(std::max(interval, std::chrono::milliseconds{1})) {}

std::int64_t TrendCadence::slot(std::chrono::milliseconds elapsed) const {
    return std::max<std::int64_t>(elapsed.count(), 0) / interval_.count();
}

bool TrendCadence::due(std::chrono::milliseconds elapsed) const {
    return slot(elapsed) > last_;
}

void TrendCadence::take(std::chrono::milliseconds elapsed) {
    if (!due(elapsed)) {
        return;
    }
    last_ = slot(elapsed);
    ++taken_;
}

std::chrono::milliseconds TrendCadence::untilNext(std::chrono::milliseconds elapsed) const {
    return interval_ * (slot(elapsed) + 1) - std::max(elapsed, std::chrono::milliseconds{0});
}

std::int64_t TrendCadence::skipped(std::chrono::milliseconds elapsed) const {
    // Slots before the current one, less those taken among them.
    const std::int64_t k = slot(elapsed);
    const std::int64_t takenBefore = taken_ - (last_ == k ? 1 : 0);
    return k - takenBefore;
}
