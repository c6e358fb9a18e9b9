#include "cli/Watch.h"

#include "cli/Value.h"

#include <cstdio>
#include <ctime>

namespace cli {

WatchSchedule::TimePoint WatchSchedule::next(TimePoint now) {
    if (interval_.count() == 0) {
        ++index_;
        return now;
    }
    ++index_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start_);
    if (elapsed.count() > 0) {
        // The first slot at or after `now`; those in between are lost to the line.
        const auto reachable = static_cast<std::uint64_t>(
            (elapsed.count() + interval_.count() - 1) / interval_.count());
        if (reachable > index_) {
            skipped_ += reachable - index_;
            index_ = reachable;
        }
    }
    return start_ + interval_ * static_cast<std::int64_t>(index_);
}

void WatchStats::add(int address, const std::optional<Temperatures>& sample) {
    Station& station = stations_[address];
    if (!sample) {
        ++station.failed;
        return;
    }
    ++station.read;
    for (std::size_t i = 0; i < sample->size(); ++i) {
        const auto& value = (*sample)[i];
        if (!value) {
            continue;
        }
        Channel& channel = station.channels[i];
        channel.min = channel.count == 0 ? *value : std::min(channel.min, *value);
        channel.max = channel.count == 0 ? *value : std::max(channel.max, *value);
        channel.sum += *value;
        ++channel.count;
    }
}

std::string WatchStats::summary(std::uint64_t samples, std::uint64_t skipped) const {
    std::string out =
        "watch: " + std::to_string(samples) + " samples, " + std::to_string(skipped) + " skipped\n";
    for (const auto& [address, station] : stations_) {
        out += "address " + std::to_string(address) + ": " + std::to_string(station.read) +
               " read, " + std::to_string(station.failed) + " failed\n";
        for (std::size_t i = 0; i < station.channels.size(); ++i) {
            const Channel& channel = station.channels[i];
            out += "  ch" + std::to_string(i + 1);
            if (channel.count == 0) {
                out += "  no reading\n";
                continue;
            }
            char mean[32];
            std::snprintf(mean, sizeof mean, "%.2f",
                          static_cast<double>(channel.sum) / static_cast<double>(channel.count) /
                              10);
            out += "  min " + tenthsText(channel.min) + "  mean " + mean + "  max " +
                   tenthsText(channel.max) + "\n";
        }
    }
    return out;
}

std::string isoLocalTime(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    auto seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
    long long millis = sinceEpoch.count() % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03lld%c%02ld:%02ld", stamp, millis,
                  offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return out;
}

} // namespace cli
