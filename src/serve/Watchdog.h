// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/Clock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace serve {

// One part of the service whose progress the watchdog watches: a line's thread,
// the HTTP server's thread. Before each wait the part says when the wait ends at
// the latest (the next round, a request's bounded time, a connect's patience); it
// has made progress until then. Told from the part's own thread.
class Progress {
public:
    explicit Progress(std::string name, Clock::TimePoint now)
        : name_(std::move(name)), quietUntil_(now.time_since_epoch().count()) {}

    void waitingUntil(Clock::TimePoint end) { quietUntil_.store(end.time_since_epoch().count()); }
    Clock::TimePoint quietUntil() const {
        return Clock::TimePoint(Clock::TimePoint::duration(quietUntil_.load()));
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::atomic<Clock::TimePoint::rep> quietUntil_;
};

// systemd's watchdog is told that the service lives only while every part has
// made progress within `interval`: a part is stuck once `interval` has passed
// past the end of its wait. A stuck part is logged once, by name, and again when
// it goes on.
class Watchdog {
public:
    using Log = std::function<void(const std::string& line)>;

    Watchdog(Clock& clock, std::chrono::microseconds interval, Log log)
        : clock_(clock), interval_(interval), log_(std::move(log)) {}

    // A part watched for as long as the caller keeps it.
    std::shared_ptr<Progress> watch(std::string name);
    // Whether every part has made progress; logs the parts that have become stuck
    // or have gone on since the last look.
    bool allProgressing();

private:
    struct Watched {
        std::weak_ptr<Progress> part;
        bool stuck = false;
    };
    Clock& clock_;
    std::chrono::microseconds interval_;
    Log log_;
    std::mutex mutex_;
    std::vector<Watched> parts_;
};

} // namespace serve
