// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "FakeLine.h"

#include "serve/http/Metrics.h"
#include "serve/mqtt/MqttMessages.h"
#include "serve/poll/LinePoller.h"

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

namespace serve {
namespace {

using namespace std::chrono_literals;
using test::FakeLine;
using test::VirtualClock;

const Temperatures kReading{253, -15, std::nullopt, 1000};

LineConfig lineOf(std::vector<int> addresses, std::chrono::microseconds interval = 1s) {
    LineConfig line{"hall", "/dev/ttyX", {}, interval, std::nullopt, 4ms, {}};
    for (const int address : addresses) {
        line.stations.push_back({address, "", {}});
    }
    return line;
}

// The poller on virtual time until `end`, with what it published and logged.
struct PollRun {
    PollRun(LineConfig config, std::chrono::microseconds end) : clock(end), line(clock) {
        poller = std::make_unique<LinePoller>(
            std::move(config), line.opener(), clock,
            [this](const LineStatus& status) { last = status; },
            [this](const std::string& text) {
                log.push_back(std::to_string(clock.elapsed().count() / 1000) + " ms: " + text);
            });
    }

    std::vector<std::int64_t> askedAt(int address) const {
        std::vector<std::int64_t> out;
        for (const auto& request : line.requests) {
            if (request.address == address) {
                out.push_back(request.at.count() / 1000);
            }
        }
        return out;
    }

    VirtualClock clock;
    FakeLine line;
    std::unique_ptr<LinePoller> poller;
    LineStatus last;
    std::vector<std::string> log;
};

TEST(Poller, StationsInTurnWithTheGapAndRoundsOnTheirDueTimes) {
    PollRun run(lineOf({1, 2, 3}), 2500ms);
    for (const int address : {1, 2, 3}) {
        run.line.stations[address] = test::answers(kReading);
    }
    run.poller->run();
    // 20 ms per read, 4 ms of silence between requests.
    EXPECT_EQ(run.askedAt(1), (std::vector<std::int64_t>{0, 1000, 2000}));
    EXPECT_EQ(run.askedAt(2), (std::vector<std::int64_t>{24, 1024, 2024}));
    EXPECT_EQ(run.askedAt(3), (std::vector<std::int64_t>{48, 1048, 2048}));
    EXPECT_EQ(run.last.roundsSkipped, 0U);
    EXPECT_EQ(run.last.rounds.count, 3U);
    EXPECT_EQ(run.last.rounds.buckets[3], 3U) << "68 ms rounds, in the 0.1 s bucket";
    EXPECT_EQ(run.line.opens, 1);
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "0 ms: line hall: port /dev/ttyX open (9600 8N1)",
                           "68 ms: line hall: first round: 3 of 3 stations answered"}));
}

TEST(Poller, ARoundTheLineCannotFinishIsSkippedAndTheScheduleDoesNotDrift) {
    PollRun run(lineOf({1, 2}), 5500ms);
    run.line.readTime = 600ms;
    run.line.stations[1] = test::answers(kReading);
    run.line.stations[2] = test::answers(kReading);
    run.poller->run();
    // Each round takes 1204 ms: the next due time passes during it.
    EXPECT_EQ(run.askedAt(1), (std::vector<std::int64_t>{0, 2000, 4000}));
    EXPECT_EQ(run.askedAt(2), (std::vector<std::int64_t>{604, 2604, 4604}));
    EXPECT_EQ(run.last.roundsSkipped, 3U) << "due at 1, 3 and 5 s";
}

TEST(Poller, ADeadStationIsAskedEverLessOftenDownToOnceAMinute) {
    PollRun run(lineOf({1, 2}), 300s);
    run.line.stations[1] = test::answers(kReading);
    run.line.stations[2] = [](auto) -> ReadResult {
        return ReadFailure{FailureReason::Timeout, "no reply within 80 ms"};
    };
    run.poller->run();
    // Three failures in a row, then 2, 4, 8, 16, 32 intervals, then a minute.
    EXPECT_EQ(run.askedAt(2), (std::vector<std::int64_t>{24, 1024, 2024, 4024, 8024, 16024, 32024,
                                                         64024, 124024, 184024, 244024}));
    EXPECT_EQ(run.askedAt(1).size(), 300U) << "the live station on its cadence all along";
    EXPECT_EQ(run.last.stations[1].failures[0], 11U);
    EXPECT_EQ(run.last.stations[1].requests, 11U);
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "0 ms: line hall: port /dev/ttyX open (9600 8N1)",
                           "44 ms: line hall: first round: 1 of 2 stations answered; 2 did not: "
                           "no reply within 79 ms"}))
        << "said once with the first round, then no line per failure";
}

TEST(Poller, AStationThatAnswersAgainIsUpAndAskedEveryRound) {
    PollRun run(lineOf({1}), 20500ms);
    run.line.stations[1] = [](std::chrono::microseconds now) -> ReadResult {
        if (now >= 5s && now < 12s) {
            return ReadFailure{FailureReason::Crc, "no valid reply: bad CRC"};
        }
        return kReading;
    };
    run.poller->run();
    // Fails at 5, 6, 7 s; waits 2 intervals (9 s, fails), 4 (13 s, answers).
    EXPECT_EQ(run.askedAt(1),
              (std::vector<std::int64_t>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 9000, 13000,
                                         14000, 15000, 16000, 17000, 18000, 19000, 20000}));
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "0 ms: line hall: port /dev/ttyX open (9600 8N1)",
                           "20 ms: line hall: first round: 1 of 1 station answered",
                           "5020 ms: line hall: station 1 down: no valid reply: bad CRC",
                           "13020 ms: line hall: station 1 up"}));
    EXPECT_EQ(run.last.stations[0].failures[static_cast<std::size_t>(FailureReason::Crc)], 4U);
}

TEST(Poller, AFailedReadIsAGapNeverTheOldValue) {
    PollRun run(lineOf({1}), 1500ms);
    run.line.stations[1] = [](std::chrono::microseconds now) -> ReadResult {
        if (now > 1s) {
            return ReadFailure{FailureReason::Exception, "refused: exception 2"};
        }
        return kReading;
    };
    std::vector<std::optional<Temperatures>> seen;
    run.poller = std::make_unique<LinePoller>(
        lineOf({1}), run.line.opener(), run.clock,
        [&](const LineStatus& status) { seen.push_back(status.stations[0].temperatures); },
        [](const std::string&) {});
    run.poller->run();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), kReading);
    EXPECT_EQ(seen.back(), std::nullopt);
}

// On the bound is within; beyond it, by a tenth or at 0x7FFF, is no value on every
// export, counted; a channel the module reports in error stays in error, uncounted.
TEST(Poller, AReadingOutsideTheValidRangeIsNoValueAndCounted) {
    LineConfig config = lineOf({1});
    config.stations[0].valid = ValidRange{-500, 4000};
    PollRun run(config, 1500ms);
    run.line.stations[1] = [](std::chrono::microseconds now) -> ReadResult {
        if (now < 1s) {
            return Temperatures{-500, 4000, 32767, std::nullopt};
        }
        return Temperatures{-501, 4001, 253, std::nullopt};
    };
    run.poller->round(VirtualClock::TimePoint{});
    StationStatus station = run.last.stations[0];
    EXPECT_EQ(station.temperatures, (Temperatures{-500, 4000, std::nullopt, std::nullopt}));
    EXPECT_EQ(station.rejected, (std::array<bool, kChannels>{false, false, true, false}));

    const std::string page = renderMetrics({run.last}, "1.0");
    EXPECT_NE(page.find("tmconsole_sensor_ok{line=\"hall\",address=\"1\",channel=\"3\"} 1\n"
                        "tmconsole_sensor_ok{line=\"hall\",address=\"1\",channel=\"4\"} 0\n"),
              std::string::npos)
        << "its sensor reads; the module said nothing of an error\n"
        << page;
    EXPECT_EQ(page.find("tmconsole_temperature_celsius{line=\"hall\",address=\"1\",channel=\"3\""),
              std::string::npos);
    EXPECT_NE(statePayload("hall", station, run.clock.wallNow())
                  .find(R"("temperatures_c":[-50.0,400.0,null,null])"),
              std::string::npos);

    run.clock.advance(1s);
    run.poller->round(VirtualClock::TimePoint{} + 1s);
    station = run.last.stations[0];
    EXPECT_EQ(station.temperatures, (Temperatures{std::nullopt, std::nullopt, 253, std::nullopt}));
    EXPECT_EQ(station.outOfRange, (std::array<std::uint64_t, kChannels>{1, 1, 1, 0}));
    EXPECT_NE(renderMetrics({run.last}, "1.0")
                  .find("tmconsole_readings_rejected_total{line=\"hall\",address=\"1\","
                        "channel=\"2\",reason=\"out_of_range\"} 1\n"
                        "tmconsole_readings_rejected_total{line=\"hall\",address=\"1\","
                        "channel=\"3\",reason=\"out_of_range\"} 1\n"
                        "tmconsole_readings_rejected_total{line=\"hall\",address=\"1\","
                        "channel=\"4\",reason=\"out_of_range\"} 0\n"),
              std::string::npos);
}

// A loose connector: the station answers every other request, 20 changes a second
// at a 50 ms interval. Its first change is said, then a line a minute for each
// state, its count held back; the last line of a spell held back is said when its
// minute is up, so the log's last word is the station's state.
TEST(Poller, AStationThatFlapsIsToldOnceAMinuteWithTheCountAndEveryFailureCounted) {
    PollRun run(lineOf({1, 2}, 50ms), 200s);
    run.line.readTime = 10ms;
    run.line.stations[1] = test::answers(kReading);
    int asked = 0;
    run.line.stations[2] = [&asked](std::chrono::microseconds now) -> ReadResult {
        // Steady until 1 s, flapping until 130 s, then up for good.
        if (now >= 1s && now < 130s && ++asked % 2 == 1) {
            return ReadFailure{FailureReason::Timeout, "no reply within 79 ms"};
        }
        return kReading;
    };
    run.poller->run();
    EXPECT_EQ(run.log,
              (std::vector<std::string>{
                  "0 ms: line hall: port /dev/ttyX open (9600 8N1)",
                  "24 ms: line hall: first round: 2 of 2 stations answered",
                  "1024 ms: line hall: station 2 down: no reply within 79 ms",
                  "1074 ms: line hall: station 2 up",
                  "61024 ms: line hall: station 2 down: no reply within 79 ms (599 more times "
                  "since it was last said)",
                  "61074 ms: line hall: station 2 up (599 more times since it was last said)",
                  "121024 ms: line hall: station 2 down: no reply within 79 ms (599 more times "
                  "since it was last said)",
                  "121074 ms: line hall: station 2 up (599 more times since it was last said)",
                  "181074 ms: line hall: station 2 up (89 more times since it was last said)",
              }));
    EXPECT_EQ(run.last.stations[1].failures[0], static_cast<std::uint64_t>((asked + 1) / 2));
}

// A start is not a change per station: the first round is one line, the stations
// that did not answer grouped by how, at most ten named a group. Each change after
// it is a line of its own.
TEST(Poller, TheFirstRoundIsOneLineAndEachChangeAfterItAnother) {
    std::vector<int> addresses(15);
    std::iota(addresses.begin(), addresses.end(), 1);
    LineConfig config = lineOf(addresses);
    config.timeout = 200ms;
    config.stations[13].name = "oven";
    PollRun run(config, 4500ms);
    run.line.stations[1] = test::answers(kReading);
    run.line.stations[14] = [](std::chrono::microseconds now) -> ReadResult {
        if (now < 4s) {
            return ReadFailure{FailureReason::Crc, "no valid reply from station 14: bad CRC"};
        }
        return kReading;
    };
    run.line.stations[15] = [](auto) -> ReadResult {
        return ReadFailure{FailureReason::Exception, "station 15 refused the request"};
    };
    run.poller->run();
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "0 ms: line hall: port /dev/ttyX open (9600 8N1)",
                           "356 ms: line hall: first round: 1 of 15 stations answered; 2, 3, 4, "
                           "5, 6, 7, 8, 9, 10, 11 and 2 more did not: no reply within 200 ms; 14 "
                           "(oven) did not: no valid reply; 15 did not: refused the request",
                           "4332 ms: line hall: station 14 (oven) up"}));
}

// Four stations of 600 ms each on a 1 s line: a round takes 2.4 s, so station 1's
// reading from 0.6 s would stand until its next read ends at 3.6 s. It goes at
// 2.6 s, two intervals after it was read, with a state of its own; station 2's
// (read at 1.204 s) as soon as station 1's request frees the line at 3.6 s.
TEST(Poller, AReadingTwoIntervalsOldIsDroppedWhenRoundsRunLong) {
    PollRun run(lineOf({1, 2, 3, 4}), 3602ms);
    run.line.readTime = 600ms;
    for (const int address : {1, 2, 3, 4}) {
        run.line.stations[address] = test::answers(kReading);
    }
    std::vector<std::string> held; // at each change: when, and which stations hold a reading
    std::optional<std::chrono::system_clock::time_point> droppedAt;
    run.poller = std::make_unique<LinePoller>(
        lineOf({1, 2, 3, 4}), run.line.opener(), run.clock,
        [&](const LineStatus& status) {
            std::string now;
            for (const StationStatus& station : status.stations) {
                now += station.temperatures ? '1' : '0';
            }
            if (held.empty() || !held.back().ends_with(now)) {
                held.push_back(std::to_string(run.clock.elapsed().count() / 1000) + " ms: " + now);
            }
            if (!droppedAt && !status.stations[0].temperatures && status.stations[0].readAt) {
                droppedAt = status.stations[0].settled;
            }
        },
        [](const std::string&) {});
    run.poller->run();
    EXPECT_EQ(held, (std::vector<std::string>{"600 ms: 1000", "1204 ms: 1100", "1808 ms: 1110",
                                              "2412 ms: 1111", "2600 ms: 0111", "3600 ms: 1111",
                                              "3600 ms: 1011"}));
    EXPECT_EQ(droppedAt, std::chrono::system_clock::from_time_t(1800000000) + 2600ms)
        << "a new state, for the broker's retained one to go too";
}

// Tried again 1 s after the round that lost it, then 2 s after that try.
TEST(Poller, ALostPortIsOpenedAgainWithBackOffAndPollingGoesOn) {
    PollRun run(lineOf({1, 2}), 6500ms);
    run.line.stations[1] = test::answers(kReading);
    run.line.stations[2] = [](std::chrono::microseconds now) -> ReadResult {
        if (now >= 2s && now < 3s) {
            return ReadFailure{FailureReason::Port, "port /dev/ttyX vanished: I/O error"};
        }
        return kReading;
    };
    run.line.portOpen = [](std::chrono::microseconds now) { return now < 2s || now >= 4s; };
    run.poller->run();
    EXPECT_EQ(run.askedAt(1), (std::vector<std::int64_t>{0, 1000, 2000, 5000, 6000}));
    EXPECT_EQ(run.line.opens, 3) << "at 0 s, then 3 and 5 s after the loss at 2 s";
    EXPECT_TRUE(run.last.up);
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "0 ms: line hall: port /dev/ttyX open (9600 8N1)",
                           "44 ms: line hall: first round: 2 of 2 stations answered",
                           "2044 ms: line hall: port lost: port /dev/ttyX vanished: I/O error",
                           "5020 ms: line hall: port /dev/ttyX back (9600 8N1)"}));
    EXPECT_EQ(run.last.stations[1].failures[static_cast<std::size_t>(FailureReason::Port)], 1U);
}

TEST(Poller, APortThatNeverOpensIsReportedOnceAndTriedWithBackOff) {
    PollRun run(lineOf({1}), 3500ms);
    run.line.portOpen = [](auto) { return false; };
    run.poller->run();
    EXPECT_EQ(run.line.opens, 3) << "at 0, 1 and 3 s";
    EXPECT_TRUE(run.line.requests.empty());
    EXPECT_FALSE(run.last.up);
    EXPECT_EQ(run.last.portError, "port /dev/ttyX not found");
    EXPECT_EQ(run.last.stations[0].lastError, run.last.portError)
        << "the status page's last error says why the station is down";
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "0 ms: line hall: port not open: port /dev/ttyX not found"}));
}

// A gateway that accepts each connection and closes it (a one-client device
// server in use): the port opens every time and the request finds it gone. Said
// once, then every ten minutes with the attempts; tried 1, 2, 4 ... s apart, then
// once a minute; back when a request goes through.
TEST(Poller, AGatewayThatAcceptsAndClosesIsQuietAndTriedEverLessOften) {
    PollRun run(lineOf({1}), 1800500ms);
    run.line.stations[1] = [](std::chrono::microseconds now) -> ReadResult {
        if (now < 1500s) {
            return ReadFailure{FailureReason::Port, "connection closed by the gateway"};
        }
        return kReading;
    };
    run.poller->run();
    std::vector<std::int64_t> tries = run.askedAt(1);
    tries.resize(10);
    EXPECT_EQ(tries, (std::vector<std::int64_t>{0, 1000, 3000, 7000, 15000, 31000, 63000, 123000,
                                                183000, 243000}));
    EXPECT_EQ(run.line.opens, 31) << "7 doubling waits, then 0:02:03 to 0:25:03 a minute apart";
    EXPECT_EQ(run.log,
              (std::vector<std::string>{
                  "0 ms: line hall: port /dev/ttyX open (9600 8N1)",
                  "20 ms: line hall: port lost: connection closed by the gateway",
                  "603020 ms: line hall: port still down after 16 attempts: connection closed by "
                  "the gateway",
                  "1203020 ms: line hall: port still down after 26 attempts: connection closed by "
                  "the gateway",
                  "1503020 ms: line hall: port /dev/ttyX back (9600 8N1)",
                  "1503020 ms: line hall: first round: 1 of 1 station answered"}));
    EXPECT_TRUE(run.last.up);
}

} // namespace
} // namespace serve

namespace serve {
namespace {

// With Home Assistant's devices to name, each module's ID is read once after its
// station answers, in the round's turn with the gap, and again after a failure,
// since the station may come back as another module.
TEST(PollerModuleIds, ReadOnceAfterAnAnswerAndAgainAfterAFailure) {
    LineConfig config = lineOf({1, 2});
    config.moduleIds = true;
    PollRun run(config, 4500ms);
    run.line.stations[1] = [](std::chrono::microseconds now) -> ReadResult {
        if (now >= 1000ms && now < 2000ms) {
            return ReadFailure{FailureReason::Timeout, "no reply"};
        }
        return kReading;
    };
    run.line.stations[2] = test::answers(kReading);
    run.line.ids = {{1, 4660}};
    run.poller->run();

    std::vector<std::pair<std::int64_t, int>> ids;
    for (const auto& request : run.line.idRequests) {
        ids.emplace_back(request.at.count() / 1000, request.address);
    }
    // 20 ms per read, 4 ms between requests; station 2's ID never answers.
    EXPECT_EQ(ids, (std::vector<std::pair<std::int64_t, int>>{
                       {24, 1}, {72, 2}, {1048, 2}, {2024, 1}, {2072, 2}, {3048, 2}, {4048, 2}}));
    EXPECT_EQ(run.last.stations[0].moduleId, 4660);
    EXPECT_EQ(run.last.stations[1].moduleId, std::nullopt);
    EXPECT_EQ(run.last.stations[0].requests, 5U + 2U) << "the ID's requests count too";
    EXPECT_EQ(run.last.stations[1].failures[0], 5U);
    EXPECT_EQ(run.last.stations[1].up, true) << "a missing ID leaves the station up";
}

TEST(PollerModuleIds, NotAskedUnlessWantedAndEachStateSettledOnce) {
    PollRun run(lineOf({1, 2}), 1500ms);
    run.line.stations[1] = test::answers(kReading);
    std::vector<std::optional<std::chrono::system_clock::time_point>> settled;
    run.poller = std::make_unique<LinePoller>(
        lineOf({1, 2}), run.line.opener(), run.clock,
        [&](const LineStatus& status) { settled.push_back(status.stations[1].settled); },
        [](const std::string&) {});
    run.poller->run();
    EXPECT_TRUE(run.line.idRequests.empty());
    // Station 2 is silent: settled at each of its two reads, up false each time.
    std::vector<std::optional<std::chrono::system_clock::time_point>> distinct;
    for (const auto& time : settled) {
        if (time && (distinct.empty() || distinct.back() != time)) {
            distinct.push_back(time);
        }
    }
    EXPECT_EQ(distinct.size(), 2U);
}

// A station that falls silent and comes back as another module: the swap is logged
// once and the new ID exported.
TEST(PollerModuleIds, ASwappedModuleIsLoggedOnceAndExported) {
    LineConfig config = lineOf({1});
    config.moduleIds = true;
    PollRun run(config, 4500ms);
    run.line.ids = {{1, 4660}};
    run.line.stations[1] = [&run](std::chrono::microseconds now) -> ReadResult {
        if (now >= 1000ms && now < 2000ms) {
            run.line.ids[1] = 777;
            return ReadFailure{FailureReason::Timeout, "no reply"};
        }
        return kReading;
    };
    run.poller->run();
    const std::string swap = "line hall: station 1: module 777 has replaced module 4660";
    EXPECT_EQ(std::count_if(run.log.begin(), run.log.end(),
                            [&](const std::string& line) { return line.ends_with(swap); }),
              1)
        << ::testing::PrintToString(run.log);
    EXPECT_EQ(run.last.stations[0].lastModuleId, 777);
    const std::string page = renderMetrics({run.last}, "1.0");
    EXPECT_NE(
        page.find("# TYPE tmconsole_station_info gauge\n"
                  "tmconsole_station_info{line=\"hall\",address=\"1\",module_id=\"777\"} 1\n"),
        std::string::npos)
        << page;
}

} // namespace
} // namespace serve
