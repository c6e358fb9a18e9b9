// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/PortHealth.h"

#include <algorithm>

namespace serve {

// Tracks one port's outage: failed() sets the next try and picks what to report, carried() ends
// the outage. lastSaid_ is set together with downSince_, so the reminder check may read it.
PortHealth::Change PortHealth::failed(TimePoint roundStart, TimePoint now) {
    ++attempts_;
    // 1, 2, 4 ... s; the shift stops growing long before it could overflow.
    const int doublings = std::min(attempts_ - 1, 20);
    // The seventh failure in a row gives 64 s, cut to 60 s.
    nextTry_ = roundStart + std::min<std::chrono::microseconds>(
                                kFirstPortRetry * (1LL << doublings), kLongestPortRetry);
    if (!downSince_) {
        downSince_ = now;
        lastSaid_ = now;
        return Change::Down;
    }
    if (now - *lastSaid_ >= kPortReminder) {
        lastSaid_ = now;
        return Change::Reminder;
    }
    return Change::None;
}

// Each success clears the back-off, but Back is returned only when an outage had been recorded.
PortHealth::Change PortHealth::carried() {
    nextTry_.reset();
    attempts_ = 0;
    lastSaid_.reset();
    if (!downSince_) {
        return Change::None;
    }
    downSince_.reset();
    return Change::Back;
}

} // namespace serve
