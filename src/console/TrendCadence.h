// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <cstdint>

// The trend's schedule: sample k is due at start + k × interval and may be
// taken at any free moment before sample k + 1 is due; a sample whose whole
// interval passed with the line busy is skipped and counted. Times are
// milliseconds since the start, so lateness never adds up.
class TrendCadence {
public:
    explicit TrendCadence(std::chrono::milliseconds interval);

    std::chrono::milliseconds interval() const { return interval_; }

    // The sample due at `elapsed` has not been taken yet.
    bool due(std::chrono::milliseconds elapsed) const;
    // Marks the sample due at `elapsed` taken.
    void take(std::chrono::milliseconds elapsed);
    // Time from `elapsed` to the next sample's due time: 1 s interval, 2.3 s
    // elapsed -> 700 ms.
    std::chrono::milliseconds untilNext(std::chrono::milliseconds elapsed) const;
    // Samples whose interval ended without their being taken, as of `elapsed`.
    std::int64_t skipped(std::chrono::milliseconds elapsed) const;
    std::int64_t taken() const { return taken_; }

private:
    std::int64_t slot(std::chrono::milliseconds elapsed) const;

    std::chrono::milliseconds interval_;
    std::int64_t taken_ = 0;
    std::int64_t last_ = -1;
};
