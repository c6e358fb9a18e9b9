// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/StopClock.h"

namespace serve {

bool StopClock::sleepUntil(TimePoint until) {
    std::unique_lock lock(mutex_);
    woken_.wait_until(lock, until, [this] { return stop_; });
    return !stop_;
}

bool StopClock::sleepUntilWoken(TimePoint until, const std::function<bool()>& woken) {
    std::unique_lock lock(mutex_);
    woken_.wait_until(lock, until, [this, &woken] { return stop_ || woken(); });
    return !stop_;
}

// Under the mutex, so that a wake between the sleeper's look at `woken` and its
// wait is not lost.
void StopClock::wake() {
    { std::lock_guard lock(mutex_); }
    woken_.notify_all();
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
