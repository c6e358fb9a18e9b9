#pragma once

#include "serve/Config.h"
#include "serve/StationReader.h"

#include <array>
#include <chrono>
#include <cstdint>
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
    std::optional<std::chrono::system_clock::time_point> lastSuccess;
    std::string lastError;
    // When `up` and `temperatures` were last settled: at each read, or when the
    // line went down. A new value here is a new state to publish.
    std::optional<std::chrono::system_clock::time_point> settled;
    // Read once the station answers, when the line asks for module IDs; dropped
    // with a failed read, since a silent station may come back as another module.
    std::optional<int> moduleId;
};

struct LineStatus {
    std::string name;
    std::string port;
    bool up = false;
    std::string portError; // why the port is not open
    std::uint64_t roundsSkipped = 0;
    RoundHistogram rounds;
    std::vector<StationStatus> stations;
};

LineStatus initialStatus(const LineConfig& line);
// The counters of `before` (the same line before a reload changed it) carried into
// `status`: its rounds, and each station's requests and failures where its address
// stays. A counter never goes back.
void carryCounters(LineStatus& status, const LineStatus& before);

} // namespace serve
