// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <functional>
#include <vector>

class VirtualAlarm;

// Virtual time for tests and benchmarks, with no Qt and no platform interface, so
// that the console's timers and tmctl's clock run on the same one: nothing moves
// until advance(), which fires every due alarm in time order (ties in the order
// the alarms were made) and runs each handler to completion before time moves on.
// A whole auto-find scan or a watch run therefore takes microseconds, exactly.
class VirtualTime {
public:
    using Duration = std::chrono::nanoseconds;

    VirtualTime() = default;
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    // Time since the clock was made.
    Duration elapsed() const { return elapsed_; }

    // Moves time on by `span`; a negative span moves nothing.
    void advance(Duration span);
    // Moves time on to `at`; a time already past moves nothing.
    void advanceTo(Duration at);

private:
    friend class VirtualAlarm;

    std::vector<VirtualAlarm*> alarms_;
    Duration elapsed_{0};
};

// A periodic alarm on virtual time: once started, calls its handler every period
// until stopped. Either of the two may go first; an alarm outliving its clock
// never fires again.
class VirtualAlarm {
public:
    VirtualAlarm(VirtualTime& time, std::function<void()> onDue);
    ~VirtualAlarm();
    VirtualAlarm(const VirtualAlarm&) = delete;
    VirtualAlarm& operator=(const VirtualAlarm&) = delete;

    // Runs with `period` (at least a nanosecond), the first call one period from now.
    void start(VirtualTime::Duration period);
    void stop() { running_ = false; }
    bool running() const { return running_; }

private:
    friend class VirtualTime;

    VirtualTime* time_;
    std::function<void()> onDue_;
    bool running_ = false;
    VirtualTime::Duration period_{1};
    VirtualTime::Duration due_{0};
};
