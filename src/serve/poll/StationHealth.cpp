// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/StationHealth.h"

#include <algorithm>

namespace serve {

// Tracks a station's run of failures and tells the caller only of changes, so repeated results
// give None; a station not yet heard from counts as neither up nor down, so its first result is
// reported either way.
StationHealth::Change StationHealth::succeeded() {
    const bool wasUp = up_.value_or(false);
    up_ = true;
    failures_ = 0;
    nextTry_.reset();
    return wasUp ? Change::None : Change::Up;
}

StationHealth::Change StationHealth::failed(TimePoint roundStart) {
    const bool wasDown = up_ && !*up_;
    up_ = false;
    ++failures_;
    if (failures_ >= kFailuresBeforeBackOff) {
        // 2, 4, 8 ... intervals; the shift stops growing long before it could overflow.
        const int doublings = std::min(failures_ - kFailuresBeforeBackOff + 1, 20);
        // With a 10 s interval the third failure waits 20 s, the fourth 40 s and the fifth 60 s,
        // not 80 s. The outer max keeps a 90 s interval at 90 s, where the cap alone would shorten
        // it.
        const auto wait = std::max<std::chrono::microseconds>(
            interval_,
            std::min<std::chrono::microseconds>(interval_ * (1LL << doublings), kLongestBackOff));
        nextTry_ = roundStart + wait;
    }
    return wasDown ? Change::None : Change::Down;
}

} // namespace serve
