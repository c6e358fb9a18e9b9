// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"

#include <chrono>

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
    virtual bool stopping() = 0;
    // Raised with the stop, for the link's waits to watch; none on a clock that
    // never stops them.
    virtual const links::Flag* stopFlag() { return nullptr; }
};

} // namespace serve
