// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/StopClock.h"

namespace serve {

bool StopClock::sleepUntil(TimePoint until) {
    std::unique_lock lock(mutex_);
    woken_.wait_until(lock, until, [this] { return stop_; });
    return !stop_;
}

bool StopClock::stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
}

void StopClock::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    woken_.notify_all();
    flag_.raise();
}

} // namespace serve
