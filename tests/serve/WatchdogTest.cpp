// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "FakeLine.h"

#include "serve/Watchdog.h"
#include "serve/poll/LinePoller.h"
#include "serve/poll/RoundEstimate.h"

#include <gtest/gtest.h>

namespace serve {
namespace {

using namespace std::chrono_literals;
using test::FakeLine;
using test::VirtualClock;

constexpr std::chrono::seconds kInterval{30};

struct Watched {
    Watched()
        : clock(3600s), watchdog(clock, kInterval, [this](const std::string& line) {
              log.push_back(std::to_string(clock.elapsed().count() / 1000000) + " s: " + line);
          }) {}

    VirtualClock clock;
    std::vector<std::string> log;
    Watchdog watchdog;
};

// The HTTP server turns every 200 ms; the line's thread stops at 20 s (a read
// that never returns) and goes on at 80 s. systemd is told only while both go on,
// and the log names the stuck part once.
TEST(Watchdog, APartThatStopsProgressingEndsThePingsAndIsNamedOnce) {
    Watched run;
    const auto http = run.watchdog.watch("the HTTP server");
    const auto line = run.watchdog.watch("line hall");
    std::vector<std::int64_t> silent;
    for (int second = 1; second <= 100; ++second) {
        run.clock.advance(1s);
        http->waitingUntil(run.clock.now() + 200ms);
        if (second <= 20 || second >= 80) {
            line->waitingUntil(run.clock.now() + 1s);
        }
        if (!run.watchdog.allProgressing()) {
            silent.push_back(second);
        }
    }
    ASSERT_FALSE(silent.empty());
    EXPECT_EQ(silent.front(), 52) << "its last wait ended at 21 s; stuck 30 s after that";
    EXPECT_EQ(silent.back(), 79);
    EXPECT_EQ(silent.size(), 28U);
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "52 s: watchdog: line hall is stuck (no progress for 30 s); systemd is "
                           "no longer told that the service lives",
                           "80 s: watchdog: line hall goes on again"}));
}

// A long wait that the part announced (the next round of a slow line, a
// gateway's connect) is progress until it ends; only then does the interval run.
TEST(Watchdog, AnAnnouncedWaitIsProgressUntilItEnds) {
    Watched run;
    const auto line = run.watchdog.watch("line hall");
    line->waitingUntil(run.clock.now() + 100s);
    run.clock.advance(130s);
    EXPECT_TRUE(run.watchdog.allProgressing());
    run.clock.advance(1s);
    EXPECT_FALSE(run.watchdog.allProgressing());
}

TEST(Watchdog, APartThatHasEndedIsNoLongerWatched) {
    Watched run;
    auto gone = run.watchdog.watch("line gone");
    const auto kept = run.watchdog.watch("line kept");
    run.clock.advance(40s);
    kept->waitingUntil(run.clock.now());
    gone.reset();
    EXPECT_TRUE(run.watchdog.allProgressing());
    EXPECT_TRUE(run.log.empty());
}

// The line's thread itself: inside a read it still progresses for the read's
// bounded time (the gateway's patience, the frames, the reply's wait) and the
// interval after it; a read that takes longer than that stops the pings.
TEST(Watchdog, ALineInARequestProgressesWithinTheRequestsBoundedTime) {
    LineConfig config{"hall", "/dev/ttyX", {}, 1s, 200ms, std::nullopt, {{1, "", {}}}};
    const std::chrono::microseconds longest = longestRequest(config);
    EXPECT_GT(longest, 3700ms) << "the patience of a gateway's connect and the reply's wait";
    const struct {
        std::chrono::microseconds read;
        bool progressing;
    } kCases[] = {
        {20ms, true},
        {longest + kInterval, true},
        {longest + kInterval + 1ms, false},
    };
    for (const auto& c : kCases) {
        Watched run;
        FakeLine line(run.clock);
        line.readTime = c.read;
        std::optional<bool> seen;
        line.stations[1] = [&](std::chrono::microseconds) -> ReadResult {
            if (!seen) {
                seen = run.watchdog.allProgressing();
            }
            return Temperatures{};
        };
        LinePoller poller(
            config, line.opener(), run.clock, [](const LineStatus&) {}, [](const std::string&) {});
        poller.watchedBy(run.watchdog.watch("line hall"));
        poller.round(run.clock.now());
        EXPECT_EQ(seen, c.progressing) << "a read of " << c.read.count() << " us";
    }
}

} // namespace
} // namespace serve
