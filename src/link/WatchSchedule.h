// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <cstdint>

namespace links {

// Sample k is due at start + k x interval, whatever the samples before it took, so
// the schedule never drifts; a slot that has passed before its sample could start
// is skipped and counted. An interval of 0 runs sample after sample.
class WatchSchedule {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    WatchSchedule(TimePoint start, std::chrono::microseconds interval)
        : start_(start), interval_(interval) {}

    // The due time of the next sample once the current one ended at `now`.
    TimePoint next(TimePoint now);
    std::uint64_t skipped() const { return skipped_; }

private:
    TimePoint start_;
    std::chrono::microseconds interval_;
    std::uint64_t index_ = 0;
    std::uint64_t skipped_ = 0;
};

} // namespace links
