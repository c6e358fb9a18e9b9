// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve with 1,000 virtual modules on eight lines (the soak's rig, without
// faults or MQTT): its CPU share polling every station every 10 s; a scrape of the
// page of 1,000 stations (median, p99, size); then every line at full speed: station
// reads per second against each line's limit, rounds skipped (counted, never drift),
// the CPU share, and resident memory from the first round to 100,000 reads.
#include "HttpClient.h"
#include "plant/Exports.h"
#include "plant/Plant.h"
#include "plant/ServeProcess.h"

#include "support/Figures.h"
#include "support/ProcessStatus.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using plant::Steady;

constexpr auto kMeasure = 60s;
constexpr int kScrapes = 500;

double secondsOf(Steady::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::optional<plant::MetricsPage> scrape(const plant::ServeProcess& serve) {
    const auto reply = serve::test::httpRequest(serve.httpPort(), "GET", "/metrics");
    if (reply.status != 200) {
        return std::nullopt;
    }
    return plant::parseMetrics(reply.body);
}

// Until every station has been read since `since`.
bool everyStationRead(const plant::Plant& plant, const plant::ServeProcess& serve,
                      Steady::time_point since, Steady::duration limit) {
    const auto deadline = Steady::now() + limit;
    while (Steady::now() < deadline) {
        if (const auto page = scrape(serve)) {
            std::size_t read = 0;
            for (const auto& [key, station] : page->stations) {
                read += station.lastSuccess && plant.toSteady(*station.lastSuccess) > since;
            }
            if (read == plant.lines().size() * plant::kStationsPerLine) {
                return true;
            }
        }
        std::this_thread::sleep_for(500ms);
    }
    return false;
}

// Every line at one interval, and the service on them, each station read once
// before anything is measured.
struct PlantUnderService {
    PlantUnderService(std::chrono::milliseconds interval, const ScratchDir& dir)
        : plant(plant::plantLines(interval, interval), dir.path("")),
          serve(TMCTL_SERVE_PROGRAM, dir.path("")) {}

    bool start() {
        std::string error;
        if (!plant.start(error)) {
            std::fprintf(stderr, "plant: %s\n", error.c_str());
            return false;
        }
        serve::test::writeFile(serve.configPath(), plant::plantConfig(plant, std::nullopt));
        const auto started = Steady::now();
        if (!serve.start() || !everyStationRead(plant, serve, started, 30s)) {
            std::fprintf(stderr, "not every station read: %s\n", serve.lastLog().c_str());
            return false;
        }
        return true;
    }

    plant::Plant plant;
    plant::ServeProcess serve;
};

bool everyTenSeconds(const ScratchDir& dir) {
    PlantUnderService run(10s, dir);
    if (!run.start()) {
        return false;
    }
    auto& [plant, serve] = run;
    const double cpu = CpuSecondsOf(serve.pid());
    const auto from = Steady::now();
    std::this_thread::sleep_for(kMeasure);
    PrintFigure("scale_cpu_1000_stations_every_10_s",
                100.0 * (CpuSecondsOf(serve.pid()) - cpu) / secondsOf(Steady::now() - from), "%",
                3);

    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < kScrapes; ++i) {
        const auto at = Steady::now();
        const auto reply = serve::test::httpRequest(serve.httpPort(), "GET", "/metrics");
        ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - at).count());
        bytes = reply.body.size();
    }
    PrintFigure("scale_scrape_1000_stations_median", Median(ms), "ms", 2);
    PrintFigure("scale_scrape_1000_stations_p99", Percentile(ms, 99), "ms", 2);
    PrintFigure("scale_scrape_1000_stations_page", static_cast<double>(bytes) / 1024, "KiB");
    return true;
}

bool fullSpeed(const ScratchDir& dir) {
    // An interval far below any round: each line asks its stations back to back. Rounds
    // keep to the interval's grid, so after each round the line waits for the next slot,
    // half an interval on average: 1 ms idles a line 0.5 ms a round (0.2% of a 0.3 s
    // round at 115200), where 50 ms idled it 25 ms (8%).
    PlantUnderService run(1ms, dir);
    if (!run.start()) {
        return false;
    }
    auto& [plant, serve] = run;
    const std::uint64_t rssStart = ResidentKiBOf(serve.pid());
    const std::uint64_t readsStart = plant.reads();
    std::vector<std::uint64_t> lineReads;
    for (int l = 0; l < static_cast<int>(plant.lines().size()); ++l) {
        lineReads.push_back(plant.reads(l));
    }
    const auto skippedBefore = scrape(serve).value_or(plant::MetricsPage{}).roundsSkipped;
    const double cpu = CpuSecondsOf(serve.pid());
    const auto from = Steady::now();
    std::optional<std::uint64_t> rss1e5;
    while (Steady::now() - from < kMeasure || (!rss1e5 && Steady::now() - from < 5 * kMeasure)) {
        std::this_thread::sleep_for(500ms);
        if (!rss1e5 && plant.reads() - readsStart >= 100'000) {
            rss1e5 = ResidentKiBOf(serve.pid());
        }
        if (Steady::now() - from >= kMeasure && lineReads.size() == plant.lines().size()) {
            const double wall = secondsOf(Steady::now() - from);
            PrintFigure("scale_cpu_full_line_speed",
                        100.0 * (CpuSecondsOf(serve.pid()) - cpu) / wall, "%", 2);
            const auto skipped = scrape(serve).value_or(plant::MetricsPage{}).roundsSkipped;
            for (int l = 0; l < static_cast<int>(plant.lines().size()); ++l) {
                const plant::LineSpec& spec = plant.lines()[static_cast<std::size_t>(l)];
                const double perSecond =
                    static_cast<double>(plant.reads(l) - lineReads[static_cast<std::size_t>(l)]) /
                    wall;
                const double limit = 1000.0 / plant::requestTime(spec.baud).count();
                std::string name = "scale_" + spec.name + "_" + std::to_string(spec.baud);
                std::replace(name.begin(), name.end(), '-', '_');
                PrintFigure(name + "_reads", perSecond, "per_s");
                PrintFigure(name + "_line_limit", limit, "per_s");
                PrintFigure(name + "_ratio", perSecond / limit, "x", 3);
                const auto before =
                    skippedBefore.count(spec.name) ? skippedBefore.at(spec.name) : 0;
                const auto after = skipped.count(spec.name) ? skipped.at(spec.name) : 0;
                PrintFigure(name + "_rounds_skipped", static_cast<double>(after - before), "", 0);
            }
            lineReads.clear();
        }
    }
    PrintFigure("scale_rss_first_round", static_cast<double>(rssStart) / 1024, "MiB", 2);
    if (rss1e5) {
        PrintFigure("scale_rss_after_1e5_reads", static_cast<double>(*rss1e5) / 1024, "MiB", 2);
        PrintFigure("scale_rss_growth_1e5_reads",
                    (static_cast<double>(*rss1e5) - static_cast<double>(rssStart)) / 1024, "MiB",
                    2);
    }
    PrintFigure("scale_full_speed_reads", static_cast<double>(plant.reads() - readsStart), "", 0);
    return true;
}

} // namespace

int main() {
    const ScratchDir slow;
    const ScratchDir fast;
    return everyTenSeconds(slow) && fullSpeed(fast) ? 0 : 1;
}
