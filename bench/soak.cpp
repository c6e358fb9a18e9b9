// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve at plant scale for a long run with faults: 1,000 virtual modules on eight
// lines (pseudo-terminals, Modbus TCP and RTU over TCP, at 9600 every 5 s and at
// 115200 every second), published to a Mosquitto on this machine, while a schedule of
// faults runs. Every scrape of /metrics (twice a second) and every MQTT state is held
// against what the modules held; each fault's recovery, the other lines' cadence, the
// service's memory, CPU and log are measured.
//   bench_soak [SECONDS]      default 600; the faults repeat every 600 s (SIGKILL once)
#include "HttpClient.h"
#include "Mosquitto.h"
#include "plant/Cadence.h"
#include "plant/Exports.h"
#include "plant/Plant.h"
#include "plant/ServeProcess.h"
#include "plant/StateFeed.h"
#include "plant/Verdicts.h"

#include "support/Figures.h"
#include "support/ProcessStatus.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using plant::Steady;

// Fault times are fractions of this, or of the whole run if that is shorter; see part in schedule.
constexpr auto kCycle = 600s;
constexpr auto kFaultLasts = 15s;
constexpr auto kOutageLasts = 20s;
constexpr auto kScrapeEvery = 500ms;
// After the broker or the service comes back: states kept meanwhile arrive late, and
// the subscriber may still be connecting.
constexpr auto kSettling = 10s;

double secondsOf(Steady::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Makes a fault's name fit for a figure: "serial_device_vanished_pty-c" becomes
// "serial_device_vanished_pty_c".
std::string figureName(std::string text) {
    for (char& c : text) {
        c = (c == '-' || c == ' ') ? '_' : c;
    }
    return text;
}

// A fault under way or over: what it touched and when, and when the export showed all
// of it again.
struct Recovery {
    std::string name;
    int line = -1; // -1: every line
    // Taken after the fault's action has returned. For service_sigkill that action includes
    // starting the service again, so the time is that of the restart, not of the kill.
    Steady::time_point began;
    // Empty while the fault is still on; the recovery is timed from here.
    std::optional<Steady::time_point> ended;
    // Asked with each scraped page until it first says yes. It answers false as long as the fault
    // has not ended.
    std::function<bool(const plant::MetricsPage&)> back;
    // The moment the first scrape that showed recovery was begun, so it's only as fine as the
    // interval between scrapes.
    std::optional<Steady::time_point> backAt;
};

// Faults, scrapes and checkpoints all run on the thread that calls run, so recoveries_ and events_
// need no lock. MQTT states come in through onState as the feed's callback, and what it shares
// with the loop goes under stateMutex_. Members are built in the order they are declared: broker_
// needs dir_ for its directory, and verdicts_ needs plant_.
class Soak {
public:
    Soak(Steady::duration length, const ScratchDir& dir)
        : length_(length), dir_(dir), broker_(subdir("broker")),
          plant_(plant::plantLines(5000ms, 1000ms), dir.path("")), verdicts_(plant_),
          serve_(TMCTL_SERVE_PROGRAM, dir.path("")) {}

    int run();

private:
    std::string subdir(const std::string& name) const {
        ::mkdir(dir_.path(name).c_str(), 0700);
        return dir_.path(name);
    }
    // Always writes the whole file, from the plant, the broker's port and names_. To change the
    // running service's configuration, change names_, call this, then send SIGHUP.
    bool writeConfig() {
        serve::test::writeFile(serve_.configPath(),
                               plant::plantConfig(plant_, broker_.port(), names_));
        return true;
    }
    std::optional<Steady::time_point> readSince(const plant::MetricsPage& page, int line,
                                                int address) const;
    bool stationBack(const plant::MetricsPage& page, int line, int address,
                     Steady::time_point since) const;
    bool lineBack(const plant::MetricsPage& page, int line, Steady::time_point since) const;
    void schedule(Steady::time_point cycleStart, bool first);
    // Only appends. The events are sorted once, in run, so everything has to be registered before
    // that. An action must not call this itself: the vector could move its elements while one of
    // them is running.
    void at(Steady::time_point when, std::function<void()> act) {
        events_.push_back({when, std::move(act)});
    }
    void onState(const std::string& topic, const std::string& payload, bool retained,
                 Steady::time_point arrived);
    void scrape();
    bool everyLineRoundTwo() const;
    void memoryCheckpoints();
    plant::RoundDelays lateRounds(const std::string& name, int skipLine, Steady::time_point from,
                                  Steady::time_point to, std::chrono::seconds settle = 30s) const;
    static void printRounds(const std::string& name, const plant::RoundDelays& delays);
    void roundsAwayFromFaults();
    void report();
    bool nearAFault(Steady::time_point t) const;
    void scrapesByPhase() const;
    // Under stateMutex_.
    bool excludedFromMqtt(Steady::time_point t) const;
    // Takes the lock because onState walks the list through excludedFromMqtt. The end may lie in
    // the future, so a span can be entered as soon as an outage begins.
    void unsettle(Steady::time_point from, Steady::time_point to) {
        std::lock_guard lock(stateMutex_);
        unsettled_.push_back({from, to});
    }

    Steady::duration length_;
    const ScratchDir& dir_;
    serve::test::Broker broker_;
    plant::Plant plant_;
    plant::Verdicts verdicts_;
    plant::ServeProcess serve_;
    // Station names that differ from the plant's own, by line index and address.
    std::map<std::pair<int, int>, std::string> names_;
    Steady::time_point start_;
    // Sorted by time before the main loop starts; the loop then walks it once from front to back.
    std::vector<std::pair<Steady::time_point, std::function<void()>>> events_;
    std::vector<Recovery> recoveries_;
    // Broker and service outages, as [from, to] where states may rightly be missing.
    std::vector<std::pair<Steady::time_point, Steady::time_point>> unsettled_;
    // When the broker last came back, and below it how long it took until every station had sent a
    // state again. Each new outage clears the second, so the report shows the latest one measured.
    std::optional<Steady::time_point> brokerBack_;
    std::optional<Steady::duration> allStatesAfterBroker_;

    // Not recursive: excludedFromMqtt expects it to be held already and must not take it.
    std::mutex stateMutex_;
    // Per station, how many states carry a time within each second of the plant's clock. The index
    // comes from the state's own time, not its arrival, so that a state delivered late still
    // counts for the second it was read in.
    std::map<plant::StationKey, std::vector<std::uint16_t>> statesPerSecond_;
    std::map<plant::StationKey, Steady::time_point> lastState_;
    std::uint64_t statesReceived_ = 0;

    // The service as started again after SIGKILL: its memory from its start.
    std::optional<Steady::time_point> incarnation_;
    // The plant's read count at the restart. Unlike incarnation_ and cpuAtIncarnation_, it isn't
    // moved on when the start memory is taken.
    std::uint64_t readsAtIncarnation_ = 0;
    double cpuAtIncarnation_ = 0;
    // Resident memory in KiB, each filled at most once; one that is never reached stays empty and
    // is left out of the report.
    std::optional<std::uint64_t> rssStart_, rss1e5_, rss1e6_;
    std::vector<double> scrapeMs_;
    std::vector<Steady::time_point> scrapeAt_;
    std::size_t pageBytes_ = 0;
    // Running totals of log lines with their times, from which report works out the busiest ten
    // seconds.
    std::vector<std::pair<Steady::time_point, std::size_t>> logCounts_;
};

// Gives the station's last successful read on the steady clock, but only if the page lists the
// station, calls it up and carries a success time. Otherwise nothing, which callers take as not
// back.
std::optional<Steady::time_point> Soak::readSince(const plant::MetricsPage& page, int line,
                                                  int address) const {
    const auto it =
        page.stations.find({plant_.lines()[static_cast<std::size_t>(line)].name, address});
    if (it == page.stations.end() || !it->second.lastSuccess || !it->second.up.value_or(false)) {
        return std::nullopt;
    }
    return plant_.toSteady(*it->second.lastSuccess);
}

bool Soak::stationBack(const plant::MetricsPage& page, int line, int address,
                       Steady::time_point since) const {
    const auto read = readSince(page, line, address);
    // Strictly later than since: a page may still show a value read before the fault ended, and
    // that must not pass for recovery.
    return read && *read > since;
}

// A line is back only when each of its stations has been read anew, so one missing station holds
// up the whole line.
bool Soak::lineBack(const plant::MetricsPage& page, int line, Steady::time_point since) const {
    for (int a = 1; a <= plant::kStationsPerLine; ++a) {
        if (!stationBack(page, line, a, since)) {
            return false;
        }
    }
    return true;
}

void Soak::schedule(Steady::time_point c, bool first) {
    // Places a fault within the cycle. In a run of 300 s the cycle is min(600, 300), so part(0.2)
    // is 60 s in; in one of 600 s or more it's 120 s. Faults of a last, incomplete cycle that fall
    // beyond the run's end are registered but never carried out.
    const auto part = [&](double fraction) {
        const auto cycle = std::min<Steady::duration>(kCycle, length_);
        return c + std::chrono::duration_cast<Steady::duration>(cycle * fraction);
    };
    // Registers a fault as two events, on and off, and ties them to one Recovery. Faults that the
    // report shouldn't time, such as the broker's outage, call at directly.
    const auto fault =
        [this](const std::string& name, int line, Steady::time_point from, Steady::duration lasts,
               std::function<void()> on, std::function<void()> off,
               std::function<bool(const plant::MetricsPage&, Steady::time_point)> back) {
            at(from, [this, name, line, on, back] {
                on();
                // The entry is made when the fault strikes, not when it's planned, so recoveries_
                // holds only faults that really took place.
                recoveries_.push_back({name, line, Steady::now(), std::nullopt, {}, std::nullopt});
                const std::size_t index = recoveries_.size() - 1;
                // Keeps the index and not a reference, because the vector grows with later faults
                // and may move. Entries are never removed, so the index stays valid.
                recoveries_[index].back = [this, index, back](const plant::MetricsPage& page) {
                    return recoveries_[index].ended && back(page, *recoveries_[index].ended);
                };
            });
            at(from + lasts, [this, name, off] {
                off();
                for (Recovery& r : recoveries_) {
                    // Finds the open entry by name. The same name comes back in every cycle, so
                    // entries already ended are passed over; within a cycle names must differ,
                    // which the line's name at the end sees to.
                    if (r.name == name && !r.ended) {
                        r.ended = Steady::now();
                    }
                }
            });
        };
    const auto pick = [](int line, int address) { return std::pair{line, address}; };
    if (first) {
        fault(
            "service_sigkill", -1, part(0.08), 0s,
            [this] {
                // The span is marked unsettled before the new process starts, so that its first
                // states already fall inside it. The baselines follow: reads counted so far, and
                // zero CPU seconds, since a new process begins with none.
                serve_.kill();
                unsettle(Steady::now() - 2s, Steady::now() + kSettling);
                serve_.start();
                incarnation_ = Steady::now();
                readsAtIncarnation_ = plant_.reads();
                cpuAtIncarnation_ = 0;
            },
            [] {},
            [this](const plant::MetricsPage& page, Steady::time_point since) {
                // The restart touched every line, so all of them have to show reads made since.
                for (int l = 0; l < static_cast<int>(plant_.lines().size()); ++l) {
                    if (!lineBack(page, l, since)) {
                        return false;
                    }
                }
                return true;
            });
    }
    // Four stations on four different lines fall silent at the same moment, each tracked as a
    // fault of its own.
    for (const auto& [line, address] : {pick(0, 10), pick(4, 20), pick(6, 30), pick(1, 40)}) {
        fault(
            "station_silent_" + plant_.lines()[static_cast<std::size_t>(line)].name, line,
            part(0.2), kFaultLasts,
            [this, line, address] {
                plant_.setStationFault(line, address, modulesim::Fault::Silent);
            },
            [this, line, address] { plant_.setStationFault(line, address, std::nullopt); },
            [this, line, address](const plant::MetricsPage& page, Steady::time_point since) {
                return stationBack(page, line, address, since);
            });
    }
    for (const auto& [line, address] : {pick(2, 50), pick(7, 60), pick(5, 70)}) {
        fault(
            "station_bad_crc_" + plant_.lines()[static_cast<std::size_t>(line)].name, line,
            part(0.3), kFaultLasts,
            [this, line, address] {
                plant_.setStationFault(line, address, modulesim::Fault::BadCrc);
            },
            [this, line, address] { plant_.setStationFault(line, address, std::nullopt); },
            [this, line, address](const plant::MetricsPage& page, Steady::time_point since) {
                return stationBack(page, line, address, since);
            });
    }
    for (const auto& [line, address] : {pick(3, 80), pick(5, 90)}) {
        const int channel = line == 3 ? 1 : 3;
        fault(
            "channel_error_mark_" + plant_.lines()[static_cast<std::size_t>(line)].name, line,
            part(0.4), kFaultLasts,
            [this, line, address, channel] { plant_.setErrorMark(line, address, channel, true); },
            [this, line, address, channel] { plant_.setErrorMark(line, address, channel, false); },
            [this, line, address, channel](const plant::MetricsPage& page,
                                           Steady::time_point since) {
                const auto it = page.stations.find(
                    {plant_.lines()[static_cast<std::size_t>(line)].name, address});
                // stationBack has to come first: it is true only if the station is on the page, so
                // the iterator is not the end when it's dereferenced. The channel must also have a
                // value again, as the station itself can be up without it.
                return stationBack(page, line, address, since) &&
                       it->second.tenths.count(channel + 1) != 0;
            });
    }
    fault(
        "serial_device_vanished_pty-c", 2, part(0.5), kFaultLasts, [this] { plant_.vanish(2); },
        [this] {
            std::string error;
            // A failure is only told on standard error. The fault still counts as ended, and if
            // the line doesn't recover the report gives -1 for it.
            if (!plant_.comeBack(2, error)) {
                std::fprintf(stderr, "pty-c did not come back: %s\n", error.c_str());
            }
        },
        [this](const plant::MetricsPage& page, Steady::time_point since) {
            return lineBack(page, 2, since);
        });
    // The connections are cut once and nothing has to be undone, so the fault lasts 0 s. The time
    // measured is what the service needs to connect again and read every station of the line.
    for (const int line : {4, 6}) {
        fault(
            "gateway_closed_connections_" + plant_.lines()[static_cast<std::size_t>(line)].name,
            line, part(0.6), 0s, [this, line] { plant_.dropClients(line); }, [] {},
            [this, line](const plant::MetricsPage& page, Steady::time_point since) {
                return lineBack(page, line, since);
            });
    }
    at(part(0.7), [this] {
        // Not registered through fault, because /metrics is not where this recovery is measured:
        // run times it from the MQTT states. The span marked runs from 2 s before now to 20 + 10 =
        // 30 s after.
        broker_.stop();
        unsettle(Steady::now() - 2s, Steady::now() + kOutageLasts + kSettling);
    });
    at(part(0.7) + kOutageLasts, [this] {
        broker_.start();
        brokerBack_ = Steady::now();
        allStatesAfterBroker_.reset();
    });
    const int renamed = static_cast<int>(names_.size()) + 1;
    fault(
        "sighup_changed_file", 1, part(0.85), 0s,
        [this, renamed] {
            // The order matters: the new name goes into names_, then into the file, and only then
            // is the service told to read it.
            names_[{1, 5}] = "renamed-" + std::to_string(renamed);
            writeConfig();
            serve_.signal(SIGHUP);
        },
        [] {},
        [this, renamed](const plant::MetricsPage& page, Steady::time_point) {
            // The time is left aside, since the new name on the page is itself proof that the
            // changed file is in use. Index 1 above and "pty-b" here must mean the same line.
            const auto it = page.stations.find({"pty-b", 5});
            return it != page.stations.end() &&
                   it->second.name == "renamed-" + std::to_string(renamed);
        });
}

void Soak::onState(const std::string&, const std::string& payload, bool retained,
                   Steady::time_point arrived) {
    // Parsed before the lock is taken. A payload that can't be parsed is dropped without being
    // counted.
    const auto state = plant::parseState(payload);
    if (!state) {
        return;
    }
    std::lock_guard lock(stateMutex_);
    // The last argument marks states that are retained or that arrived in an unsettled span, for
    // the verdict to treat apart. They are still counted below.
    verdicts_.state(*state, arrived, retained || excludedFromMqtt(arrived));
    ++statesReceived_;
    lastState_[state->station] = arrived;
    auto& perSecond = statesPerSecond_[state->station];
    // Clamped to 0, because a time before the plant's first second would be negative and turn into
    // a huge index on conversion.
    const auto second = static_cast<std::size_t>(
        std::max<std::int64_t>(plant_.secondOf(plant_.toSteady(state->time)), 0));
    if (perSecond.size() <= second) {
        // New seconds start at zero. If a station's first state falls in second 7, the vector
        // grows to eight entries, of which only the last is then raised.
        perSecond.resize(second + 1);
    }
    ++perSecond[second];
}

bool Soak::excludedFromMqtt(Steady::time_point t) const {
    for (const auto& [from, to] : unsettled_) {
        if (t >= from && t <= to) {
            return true;
        }
    }
    // The first ten seconds count as unsettled as well, while the service and the subscriber are
    // coming up.
    return t < start_ + kSettling;
}

void Soak::scrape() {
    const auto at = Steady::now();
    const auto reply = serve::test::httpRequest(serve_.httpPort(), "GET", "/metrics");
    // Nothing at all is recorded for a failed scrape, as happens while the service restarts.
    // scrapeMs_ and scrapeAt_ grow together after this point, and scrapesByPhase relies on their
    // indexes matching.
    if (reply.status != 200) {
        return;
    }
    scrapeMs_.push_back(reply.took.count());
    scrapeAt_.push_back(at);
    pageBytes_ = reply.body.size();
    const plant::MetricsPage page = plant::parseMetrics(reply.body);
    verdicts_.scrape(page, at);
    for (Recovery& r : recoveries_) {
        // The first page that shows recovery fixes the time; later pages can't move it.
        if (!r.backAt && r.back && r.back(page)) {
            r.backAt = at;
        }
    }
}

// Reads incarnation_ without testing it, so it may be called only once the service has been
// restarted; memoryCheckpoints makes sure of that.
bool Soak::everyLineRoundTwo() const {
    for (int l = 0; l < static_cast<int>(plant_.lines().size()); ++l) {
        const auto starts = plant_.roundStarts(l);
        if (std::count_if(starts.begin(), starts.end(),
                          [this](Steady::time_point t) { return t > *incarnation_; }) < 2) {
            return false;
        }
    }
    return true;
}

void Soak::memoryCheckpoints() {
    // Nothing is measured before the restart, so that all memory figures belong to one and the
    // same process.
    if (!incarnation_) {
        return;
    }
    const std::uint64_t reads = plant_.reads() - readsAtIncarnation_;
    const std::uint64_t rss = ResidentKiBOf(serve_.pid());
    // "At start": once every line has begun its second round, so that every station has
    // been read and the first round's allocations count as start. (1,000 reads came
    // sooner: the 115200 lines read 125 stations a second, a 9600 line's round takes
    // 3.7 s.)
    if (!rssStart_ && everyLineRoundTwo()) {
        // Memory, CPU seconds and time are taken together, so that the CPU share later divides
        // what was spent since this moment by the time since this moment.
        rssStart_ = rss;
        cpuAtIncarnation_ = CpuSecondsOf(serve_.pid());
        incarnation_ = Steady::now();
    }
    // Taken on the first pass that finds the count reached, so the true number of reads may be
    // somewhat above the round one.
    if (!rss1e5_ && reads >= 100'000) {
        rss1e5_ = rss;
    }
    if (!rss1e6_ && reads >= 1'000'000) {
        rss1e6_ = rss;
    }
}

// The order counts: the modules must be there before the service polls them, the file before the
// service reads it, start_ before any state arrives, as excludedFromMqtt compares with it, and the
// subscription before the service publishes.
int Soak::run() {
    std::string error;
    if (!plant_.start(error)) {
        std::fprintf(stderr, "plant: %s\n", error.c_str());
        return 1;
    }
    writeConfig();
    start_ = Steady::now();
    plant::StateFeed feed(
        broker_.port(), "tmconsole/plant/+/+/state",
        [this](const std::string& topic, const std::string& payload, bool retained,
               Steady::time_point arrived) { onState(topic, payload, retained, arrived); });
    if (!serve_.start()) {
        std::fprintf(stderr, "tmctl-serve did not start\n");
        return 1;
    }
    // A run of 1500 s gets cycles at 0, 600 and 1200 s; only the first of them includes the
    // SIGKILL.
    for (auto cycle = start_; cycle < start_ + length_; cycle += kCycle) {
        schedule(cycle, cycle == start_);
    }
    // Stable, because a fault of 0 s has its on and off at the same time. On was registered first
    // and has to run first, or off would find no open entry to end.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t next = 0;
    auto lastTold = start_;
    while (Steady::now() < start_ + length_) {
        // Carries out everything that has fallen due, in order, so a slow action or scrape delays
        // the events after it but skips none.
        while (next < events_.size() && events_[next].first <= Steady::now()) {
            events_[next++].second();
        }
        scrape();
        memoryCheckpoints();
        logCounts_.push_back({Steady::now(), serve_.logLines()});
        if (brokerBack_ && !allStatesAfterBroker_) {
            std::lock_guard lock(stateMutex_);
            std::size_t fresh = 0;
            for (const auto& [station, arrived] : lastState_) {
                fresh += arrived > *brokerBack_ ? 1 : 0;
            }
            // Lines times stations per line, 8 x 125 = 1000. The time is taken only once the
            // latest state of every station is newer than the broker's return.
            if (fresh == plant_.lines().size() * plant::kStationsPerLine) {
                allStatesAfterBroker_ = Steady::now() - *brokerBack_;
            }
        }
        if (Steady::now() - lastTold > 60s) {
            lastTold = Steady::now();
            std::fprintf(stderr, "%.0f s: %llu reads, %llu states, resident %.2f MiB\n",
                         secondsOf(Steady::now() - start_),
                         static_cast<unsigned long long>(plant_.reads()),
                         static_cast<unsigned long long>(statesReceived_),
                         static_cast<double>(ResidentKiBOf(serve_.pid())) / 1024);
        }
        // Slept on top of the pass's own work, so scrapes come slightly less often than every 500
        // ms.
        std::this_thread::sleep_for(kScrapeEvery);
    }
    report();
    return 0;
}

// From a second before a fault began to a few after it was back (or ended), or while
// the broker or the service was away: the scrapes that met a fault.
bool Soak::nearAFault(Steady::time_point t) const {
    constexpr auto kBefore = 1s;
    constexpr auto kAfter = 5s;
    for (const Recovery& r : recoveries_) {
        // Falls back step by step: seen back, else ended, else began. A fault from 100 to 115 s
        // that was seen back at 116.5 s covers 99 to 121.5 s.
        const Steady::time_point over = r.backAt.value_or(r.ended.value_or(r.began));
        if (t >= r.began - kBefore && t <= over + kAfter) {
            return true;
        }
    }
    // These spans carry their own margins from unsettle, so none is added here.
    return std::any_of(unsettled_.begin(), unsettled_.end(),
                       [t](const auto& span) { return t >= span.first && t <= span.second; });
}

// The rounds that began in [from, to] on every line but `skipLine`, against each line's
// cadence; each late one is told on standard error with its time, so that a moment of
// the host's can be told from the fault's.
plant::RoundDelays Soak::lateRounds(const std::string& name, int skipLine, Steady::time_point from,
                                    Steady::time_point to, std::chrono::seconds settle) const {
    plant::RoundDelays all;
    for (int l = 0; l < static_cast<int>(plant_.lines().size()); ++l) {
        // With skipLine at -1 no index matches and every line is taken in.
        if (l == skipLine) {
            continue;
        }
        const plant::LineSpec& spec = plant_.lines()[static_cast<std::size_t>(l)];
        const auto delays = plant::roundDelays(plant_.roundStarts(l), spec.interval, from, to,
                                               plant::requestTime(spec.baud), settle);
        // The worst delay is the largest of any line; late and total rounds are summed over the
        // lines.
        all.worst = std::max(all.worst, delays.worst);
        all.late += delays.late;
        all.rounds += delays.rounds;
        for (const auto& [at, delay] : delays.lateOnes) {
            std::fprintf(stderr, "%s: %s's round at %.1f s began %.1f ms late\n", name.c_str(),
                         spec.name.c_str(), secondsOf(at - start_), delay.count());
        }
    }
    return all;
}

void Soak::printRounds(const std::string& name, const plant::RoundDelays& delays) {
    PrintFigure(name + "_rounds", static_cast<double>(delays.rounds), "", 0);
    PrintFigure(name + "_rounds_late", static_cast<double>(delays.late), "", 0);
    PrintFigure(name + "_worst_round_delay", delays.worst.count(), "ms", 1);
}

// The same measure over the spans that no fault, outage or restart came near: how
// often the host alone starts a round late, to hold the faults' windows against.
void Soak::roundsAwayFromFaults() {
    // Short, to fit between the schedule's faults: two rounds of a 5 s line lay the grid.
    constexpr auto kWindow = 10s;
    constexpr auto kSettle = 10s;
    const auto end = Steady::now() - 5s;
    plant::RoundDelays all;
    std::size_t spans = 0;
    // Starts 20 s in: ten to settle and ten more so that the first window has its lead-in. The
    // windows then follow each other without overlap.
    for (auto from = start_ + kSettling + kSettle; from + kWindow < end; from += kWindow) {
        bool touched = false;
        // Tests the lead-in and the window once a second. Each fault's span is at least 6 s wide,
        // 1 s before and 5 s after, so steps of 1 s can't jump over one.
        for (auto t = from - kSettle; t <= from + kWindow && !touched; t += 1s) {
            touched = nearAFault(t);
        }
        if (touched) {
            continue;
        }
        ++spans;
        const auto delays = lateRounds("away from faults", -1, from, from + kWindow, kSettle);
        all.worst = std::max(all.worst, delays.worst);
        all.late += delays.late;
        all.rounds += delays.rounds;
    }
    PrintFigure("soak_seconds_away_from_faults", static_cast<double>(spans) * secondsOf(kWindow),
                "s", 0);
    printRounds("soak_away_from_faults", all);
}

// The scrape's tail split by whether a fault was under way: a slow percent from the
// faults' moments is the service's to look at, one spread over the steady time the
// machine's share.
void Soak::scrapesByPhase() const {
    std::vector<double> steady;
    std::vector<double> faulted;
    // Puts each scrape in one of the two lists by the moment it was begun. recoveries_ has to be
    // complete by then, because a fault's span depends on when it was seen back.
    for (std::size_t i = 0; i < scrapeMs_.size(); ++i) {
        (nearAFault(scrapeAt_[i]) ? faulted : steady).push_back(scrapeMs_[i]);
    }
    for (auto& [name, ms] : {std::pair{"steady", &steady}, std::pair{"near_faults", &faulted}}) {
        const std::string prefix = std::string("soak_scrape_1000_stations_") + name;
        PrintFigure(prefix + "_count", static_cast<double>(ms->size()), "", 0);
        // A list without scrapes gets its count only, as there is no median to take.
        if (!ms->empty()) {
            PrintFigure(prefix + "_median", Median(*ms), "ms", 2);
            PrintFigure(prefix + "_p99", Percentile(*ms, 99), "ms", 2);
        }
    }
}

void Soak::report() {
    const auto end = Steady::now();
    const double hours = secondsOf(end - start_) / 3600;
    PrintFigure("soak_duration", secondsOf(end - start_), "s", 0);
    PrintFigure("soak_stations",
                static_cast<double>(plant_.lines().size() * plant::kStationsPerLine), "", 0);
    PrintFigure("soak_reads", static_cast<double>(plant_.reads()), "", 0);

    const plant::Tally scraped = verdicts_.scrapes();
    const plant::Tally states = verdicts_.states();
    PrintFigure("soak_scrapes", static_cast<double>(scrapeMs_.size()), "", 0);
    PrintFigure("soak_scraped_values_checked", static_cast<double>(scraped.values), "", 0);
    PrintFigure("soak_scraped_values_stale", static_cast<double>(scraped.stale), "", 0);
    PrintFigure("soak_scraped_values_wrong", static_cast<double>(scraped.wrong), "", 0);
    PrintFigure("soak_mqtt_values_checked", static_cast<double>(states.values), "", 0);
    PrintFigure("soak_mqtt_values_stale", static_cast<double>(states.stale), "", 0);
    PrintFigure("soak_mqtt_values_wrong", static_cast<double>(states.wrong), "", 0);
    PrintFigure("soak_scrape_1000_stations_p99", Percentile(scrapeMs_, 99), "ms", 2);
    PrintFigure("soak_scrape_1000_stations_page", static_cast<double>(pageBytes_) / 1024, "KiB");
    scrapesByPhase();

    for (const Recovery& r : recoveries_) {
        const std::string name = "soak_" + figureName(r.name);
        // Counted from the fault's end, not its start: ended at 135.0 s and first seen back at
        // 136.2 s gives 1.2. Otherwise -1 stands for never seen back.
        if (r.backAt && r.ended) {
            PrintFigure(name + "_back_after", secondsOf(*r.backAt - *r.ended), "s", 2);
        } else {
            std::fprintf(stderr, "%s: never back in the export\n", r.name.c_str());
            PrintFigure(name + "_back_after", -1, "s", 0);
        }
        if (r.line < 0 && r.name == "service_sigkill") {
            continue; // every line starts again
        }
        // From the fault's start to a second after recovery, leaving out the line it struck, to
        // show whether trouble on one line delays the others.
        printRounds(
            name + "_other_lines",
            lateRounds(r.name, r.line, r.began, r.backAt.value_or(r.ended.value_or(r.began)) + 1s));
    }
    roundsAwayFromFaults();
    PrintFigure("soak_request_time_9600", plant::requestTime(9600).count(), "ms", 1);
    PrintFigure("soak_request_time_115200", plant::requestTime(115200).count(), "ms", 1);

    const std::size_t logLines = serve_.logLines();
    std::size_t flood = 0;
    // A sliding window over the running totals: j moves up until it lies at most 10 s before i.
    // With 40 lines at 0 s, 42 at 6 s and 90 at 11 s, j stands at 6 s for the last sample, giving
    // 48. It can't pass i, where the distance is zero.
    for (std::size_t i = 0, j = 0; i < logCounts_.size(); ++i) {
        while (logCounts_[i].first - logCounts_[j].first > 10s) {
            ++j;
        }
        flood = std::max(flood, logCounts_[i].second - logCounts_[j].second);
    }
    PrintFigure("soak_log_lines", static_cast<double>(logLines), "", 0);
    PrintFigure("soak_log_lines_per_hour", static_cast<double>(logLines) / hours, "per_h", 0);
    PrintFigure("soak_log_lines_most_in_10_s", static_cast<double>(flood), "", 0);

    // States lost: per station, reads the modules answered or not while the broker and
    // the service were both settled, against states whose time falls in that span (and
    // two seconds after, for the read's own time).
    std::uint64_t lost = 0;
    std::uint64_t expected = 0;
    {
        // The feed is still connected while the report runs, so onState may be called at any time.
        std::lock_guard lock(stateMutex_);
        std::vector<std::pair<std::int64_t, std::int64_t>> windows;
        // Windows are whole seconds strictly between unsettled spans. In a run of 600 s, counting
        // from its start, the SIGKILL covers about 46 to 58 and the broker's outage 418 to 450, so
        // the windows are roughly 11 to 45, 59 to 417 and from 451 on.
        std::int64_t from = plant_.secondOf(start_ + kSettling) + 1;
        auto outages = unsettled_;
        // A made-up outage that closes the last window 3 s before the end, since states for the
        // latest reads may still be on their way.
        outages.push_back({end - 3s, end + 1h});
        std::sort(outages.begin(), outages.end());
        for (const auto& [a, b] : outages) {
            const std::int64_t to = plant_.secondOf(a) - 1;
            if (to > from) {
                windows.push_back({from, to});
            }
            // The larger of the two, because spans may overlap and a short one inside a longer one
            // must not move the start back.
            from = std::max(from, plant_.secondOf(b) + 1);
        }
        for (int l = 0; l < static_cast<int>(plant_.lines().size()); ++l) {
            for (int a = 1; a <= plant::kStationsPerLine; ++a) {
                // The [] creates an empty entry for a station that never sent a state, so that all
                // its reads count as lost instead of being passed over.
                const auto& perSecond =
                    statesPerSecond_[{plant_.lines()[static_cast<std::size_t>(l)].name, a}];
                for (const auto& [w0, w1] : windows) {
                    const std::uint32_t reads = plant_.readsInSeconds(l, a, w0, w1);
                    std::uint32_t got = 0;
                    for (std::int64_t s = w0;
                         s <= w1 + 2 && s < static_cast<std::int64_t>(perSecond.size()); ++s) {
                        got += perSecond[static_cast<std::size_t>(s)];
                    }
                    expected += reads;
                    // Never below zero: the two extra seconds can bring in more states than reads,
                    // and the unsigned difference would wrap. Ten reads with nine states lose one,
                    // with eleven none. Clamping per station and window also keeps a surplus in
                    // one place from hiding a loss in another.
                    lost += reads > got ? reads - got : 0;
                }
            }
        }
    }
    PrintFigure("soak_mqtt_states_received", static_cast<double>(statesReceived_), "", 0);
    PrintFigure("soak_mqtt_states_expected_while_broker_up", static_cast<double>(expected), "", 0);
    PrintFigure("soak_mqtt_states_lost_while_broker_up", static_cast<double>(lost), "", 0);
    PrintFigure("soak_mqtt_all_states_after_broker_back",
                allStatesAfterBroker_ ? secondsOf(*allStatesAfterBroker_) : -1, "s", 2);

    if (rssStart_) {
        PrintFigure("soak_rss_start", static_cast<double>(*rssStart_) / 1024, "MiB", 2);
    }
    if (rss1e5_) {
        PrintFigure("soak_rss_after_1e5_reads", static_cast<double>(*rss1e5_) / 1024, "MiB", 2);
    }
    if (rss1e6_) {
        PrintFigure("soak_rss_after_1e6_reads", static_cast<double>(*rss1e6_) / 1024, "MiB", 2);
    }
    // Read while the service is still running, as is its CPU time below.
    const std::uint64_t rssEnd = ResidentKiBOf(serve_.pid());
    PrintFigure("soak_rss_end", static_cast<double>(rssEnd) / 1024, "MiB", 2);
    PrintFigure("soak_reads_since_restart",
                static_cast<double>(plant_.reads() - readsAtIncarnation_), "", 0);
    if (rssStart_) {
        // Converted to double before subtracting, since memory may have shrunk and the unsigned
        // difference would wrap.
        PrintFigure("soak_rss_growth",
                    (static_cast<double>(rssEnd) - static_cast<double>(*rssStart_)) / 1024, "MiB",
                    2);
        // Printed only with a start memory, because that is when the CPU and time baselines were
        // taken together. 5.4 CPU seconds over 540 s would give 1.00 %.
        PrintFigure("soak_cpu_share",
                    100.0 * (CpuSecondsOf(serve_.pid()) - cpuAtIncarnation_) /
                        secondsOf(end - *incarnation_),
                    "%", 2);
    }
    std::fprintf(stderr, "-- the service's log (last start):\n%s", serve_.lastLog().c_str());
}

} // namespace

// The time zone has to be set before Soak is built, so that the service inherits it when started
// and this process reads the times in the states by the same zone.
int main(int argc, char** argv) {
    // MQTT states carry local time; one zone for the service and the rig.
    ::setenv("TZ", "UTC", 1);
    // Text that is not a number gives 0 and so ends in the usage message, as does anything under
    // 60.
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
    if (seconds < 60) {
        std::fprintf(stderr, "usage: bench_soak [SECONDS] (at least 60)\n");
        return 2;
    }
    // Declared before soak, which keeps a reference to it, so that the directory outlives
    // everything that uses it.
    const ScratchDir dir;
    Soak soak(std::chrono::seconds(seconds), dir);
    return soak.run();
}
