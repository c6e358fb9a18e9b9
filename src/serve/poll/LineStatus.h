// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/config/Config.h"
#include "serve/poll/StationReader.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a line thread last completed, copied out for a scrape or the status page,
// so that neither ever waits for a line.
namespace serve {

// Upper bounds of the round-duration histogram, in seconds.
inline constexpr std::array<double, 10> kRoundBuckets{0.01, 0.025, 0.05, 0.1, 0.25,
                                                      0.5,  1,     2.5,  5,   10};

struct RoundHistogram {
    std::array<std::uint64_t, kRoundBuckets.size()> buckets{}; // not cumulative
    std::uint64_t count = 0;
    double sumSeconds = 0;
    void add(std::chrono::duration<double> duration);
};

struct StationStatus {
    StationConfig config;
    std::optional<bool> up; // nothing before the first answer or silence
    std::uint64_t requests = 0;
    std::array<std::uint64_t, kFailureReasons> failures{};
    // Only from the last read, and only while it succeeded: a failed read is a gap.
    std::optional<Temperatures> temperatures;
    // Readings outside the station's valid range, by channel: each is exported as no
    // value, though its sensor reads (the module reported no error there).
    std::array<std::uint64_t, kChannels> outOfRange{};
    // Whether the channel's last reading was one of those.
    std::array<bool, kChannels> rejected{};
    std::optional<std::chrono::system_clock::time_point> lastSuccess;
    // When `temperatures` were read, on the line's steady clock: a jump of the
    // wall clock must neither age a reading nor make an old one young.
    std::optional<std::chrono::steady_clock::time_point> readAt;
    std::string lastError;
    // When `up` and `temperatures` were last settled: at each read, or when the
    // line went down. A new value here is a new state to publish.
    std::optional<std::chrono::system_clock::time_point> settled;
    // Read once the station answers, when the line asks for module IDs; dropped
    // with a failed read, since a silent station may come back as another module.
    std::optional<int> moduleId;
    // The last ID read at the station, kept through failures, so that a module
    // that comes back as another one is told as a swap.
    std::optional<int> lastModuleId;
};

// A line's share: the requests through it by client address (its host, not its
// port: one series a client, not one a connection) and outcome, their wait in the
// line's queue, and the clients connected now.
struct ShareStatus {
    std::string address;
    std::map<std::pair<std::string, std::string>, std::uint64_t> requests;
    RoundHistogram wait;
    std::vector<std::string> clients;
};

struct LineStatus {
    std::string name;
    std::string port;
    bool up = false;
    std::string portError; // why the port is not open
    std::chrono::microseconds interval{0};
    std::uint64_t roundsSkipped = 0;
    RoundHistogram rounds;
    std::vector<StationStatus> stations;
    std::optional<ShareStatus> share;
};

LineStatus initialStatus(const LineConfig& line);

// A station's fresh reading as it stands: each channel outside the station's valid
// range taken out, marked and counted; a channel in error left as it is.
void takeReading(StationStatus& station, const Temperatures& read);

// A reading is exported for two of its line's intervals at most. A round that runs
// long (silent stations each costing a reply time-out, a slow gateway) would
// otherwise leave the first stations' values standing while the line is elsewhere:
// an old value shown as the present one. At 125 stations and 9600 baud a round
// takes 3.7 s of a 5 s interval; seven silent stations at a 1 s time-out make it
// 10.7 s, the rounds due at 5 and 10 s are skipped, and station 1's reading from
// the start would stand until 15 s.
inline constexpr int kIntervalsAReadingStands = 2;

// Drops the temperatures read `kIntervalsAReadingStands` intervals or longer
// before `now`; returns the indices of the stations whose reading it dropped.
std::vector<std::size_t> dropStale(LineStatus& line, std::chrono::steady_clock::time_point now);
void dropStale(std::vector<LineStatus>& lines, std::chrono::steady_clock::time_point now);
// When the next of the line's readings turns stale; nothing while none is held.
std::optional<std::chrono::steady_clock::time_point> nextStale(const LineStatus& line);
// The counters of `before` (the same line before a reload changed it) carried into
// `status`: its rounds, and each station's requests and failures where its address
// stays. A counter never goes back.
void carryCounters(LineStatus& status, const LineStatus& before);

} // namespace serve
