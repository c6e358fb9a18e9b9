#include "serve/LineStatus.h"

#include <algorithm>

namespace serve {

void RoundHistogram::add(std::chrono::duration<double> duration) {
    const double seconds = duration.count();
    const auto bucket = std::lower_bound(kRoundBuckets.begin(), kRoundBuckets.end(), seconds);
    if (bucket != kRoundBuckets.end()) {
        ++buckets[static_cast<std::size_t>(bucket - kRoundBuckets.begin())];
    }
    ++count;
    sumSeconds += seconds;
}

LineStatus initialStatus(const LineConfig& line) {
    LineStatus status;
    status.name = line.name;
    status.port = line.port;
    for (const StationConfig& station : line.stations) {
        status.stations.push_back({station, {}, 0, {}, {}, {}, {}, {}, {}});
    }
    return status;
}

void carryCounters(LineStatus& status, const LineStatus& before) {
    status.roundsSkipped = before.roundsSkipped;
    status.rounds = before.rounds;
    for (StationStatus& station : status.stations) {
        for (const StationStatus& old : before.stations) {
            if (old.config.address == station.config.address) {
                station.requests = old.requests;
                station.failures = old.failures;
            }
        }
    }
}

} // namespace serve
