#pragma once

#include "cli/Module.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cli {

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

// Running figures per station, kept without the samples themselves so that a
// watch of any length takes the same memory.
class WatchStats {
public:
    void add(int address, const std::optional<Temperatures>& sample);
    // "address 1: 118 read, 2 failed" and per channel "ch1 min 25.1 mean 25.30 max 25.6".
    std::string summary(std::uint64_t samples, std::uint64_t skipped) const;

private:
    struct Channel {
        std::uint64_t count = 0;
        long long sum = 0;
        int min = 0;
        int max = 0;
    };
    struct Station {
        std::uint64_t read = 0;
        std::uint64_t failed = 0;
        std::array<Channel, kChannels> channels{};
    };
    std::map<int, Station> stations_;
};

// ISO 8601 local time to the millisecond, with the UTC offset:
// 2026-12-13T16:30:00.200+01:00.
std::string isoLocalTime(std::chrono::system_clock::time_point time);

} // namespace cli
