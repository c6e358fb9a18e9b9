// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"

#include <chrono>
#include <functional>

namespace serve {

// Steady time for the schedule, wall time for the stamps people read; handed in,
// so that the schedule runs on virtual time in tests.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    // Returns at `until`, true; or earlier, false, once a stop was asked for.
    virtual bool sleepUntil(TimePoint until) = 0;
    // As sleepUntil, but also true earlier once `woken` holds when a wake() comes:
    // a share client's request for a line that rests between rounds.
    virtual bool sleepUntilWoken(TimePoint until, const std::function<bool()>& /*woken*/) {
        return sleepUntil(until);
    }
    // From any thread.
    virtual void wake() {}
    virtual bool stopping() = 0;
    // Raised with the stop, for the link's waits to watch; none on a clock that
    // never stops them.
    virtual const links::Flag* stopFlag() { return nullptr; }
};

} // namespace serve
