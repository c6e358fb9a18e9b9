// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/LineStatus.h"

#include <algorithm>

namespace serve {

// Keeps the figures of one line's status: a blank status from its configuration, readings taken in
// and aged out, round times counted, and counters carried through a reload. takeReading stores
// temperatures but leaves readAt alone; staleFrom needs both, so a reading without its time never
// ages out. dropStale and nextStale share staleFrom, so the moment announced is the moment the
// reading goes.
void RoundHistogram::add(std::chrono::duration<double> duration) {
    const double seconds = duration.count();
    const auto bucket = std::lower_bound(kRoundBuckets.begin(), kRoundBuckets.end(), seconds);
    // A time equal to a bound counts in that bound's bucket: 0.05 s goes to the third. A 12 s
    // round is past the last bound and shows only in count and sumSeconds.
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
    status.interval = line.interval;
    for (const StationConfig& station : line.stations) {
        StationStatus fresh;
        fresh.config = station;
        status.stations.push_back(std::move(fresh));
    }
    return status;
}

namespace {

// With a 5 s interval, a reading taken at 100 s is stale from 110 s on, that instant included. A
// station whose temperatures were dropped gives nothing, so each reading is reported as dropped
// once.
std::optional<std::chrono::steady_clock::time_point> staleFrom(const LineStatus& line,
                                                               const StationStatus& station) {
    if (!station.temperatures || !station.readAt) {
        return std::nullopt;
    }
    return *station.readAt + kIntervalsAReadingStands * line.interval;
}

} // namespace

std::vector<std::size_t> dropStale(LineStatus& line, std::chrono::steady_clock::time_point now) {
    std::vector<std::size_t> dropped;
    for (std::size_t i = 0; i < line.stations.size(); ++i) {
        StationStatus& station = line.stations[i];
        if (const auto from = staleFrom(line, station); from && now >= *from) {
            station.temperatures.reset();
            dropped.push_back(i);
        }
    }
    return dropped;
}

void dropStale(std::vector<LineStatus>& lines, std::chrono::steady_clock::time_point now) {
    for (LineStatus& line : lines) {
        dropStale(line, now);
    }
}

std::optional<std::chrono::steady_clock::time_point> nextStale(const LineStatus& line) {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const StationStatus& station : line.stations) {
        if (const auto from = staleFrom(line, station); from && (!next || *from < *next)) {
            next = from;
        }
    }
    return next;
}

// A channel without a value, or a station without a configured range, is never rejected. rejected
// is overwritten at each reading, while outOfRange adds up.
void takeReading(StationStatus& station, const Temperatures& read) {
    station.temperatures = read;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::optional<int>& tenths = read[i];
        station.rejected[i] =
            tenths && station.config.valid && !station.config.valid->holds(*tenths);
        if (station.rejected[i]) {
            (*station.temperatures)[i].reset();
            ++station.outOfRange[i];
        }
    }
}

// Values are assigned, not added, so this must run before the new status counts anything. Stations
// are matched by address, not position; one with a new address keeps its zeros.
void carryCounters(LineStatus& status, const LineStatus& before) {
    status.roundsSkipped = before.roundsSkipped;
    status.rounds = before.rounds;
    for (StationStatus& station : status.stations) {
        for (const StationStatus& old : before.stations) {
            if (old.config.address == station.config.address) {
                station.requests = old.requests;
                station.failures = old.failures;
                station.outOfRange = old.outOfRange;
            }
        }
    }
}

} // namespace serve
