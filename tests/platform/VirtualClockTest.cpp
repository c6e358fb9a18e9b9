// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

TEST(VirtualClock, FiresDueTimersInTimeOrder) {
    VirtualClock clock;
    VirtualTimer fast(clock);
    VirtualTimer slow(clock);
    std::vector<std::pair<char, std::uint64_t>> log;
    QObject::connect(&fast, &Timer::tick, [&] { log.emplace_back('f', clock.elapsedMs()); });
    QObject::connect(&slow, &Timer::tick, [&] { log.emplace_back('s', clock.elapsedMs()); });
    fast.setInterval(30ms);
    slow.setInterval(50ms);
    fast.setEnabled(true);
    slow.setEnabled(true);
    clock.advance(100ms);
    const std::vector<std::pair<char, std::uint64_t>> expected = {
        {'f', 30}, {'s', 50}, {'f', 60}, {'f', 90}, {'s', 100}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(clock.elapsedMs(), 100u);
}

TEST(VirtualClock, TickReachesSubscribersInSubscriptionOrder) {
    VirtualClock clock;
    VirtualTimer timer(clock);
    std::string order;
    QObject::connect(&timer, &Timer::tick, [&] { order += 'a'; });
    QObject::connect(&timer, &Timer::tick, [&] { order += 'b'; });
    timer.setInterval(10ms);
    timer.setEnabled(true);
    clock.advance(10ms);
    EXPECT_EQ(order, "ab");
}

TEST(VirtualClock, RestartFromAHandlerUsesTheNewInterval) {
    VirtualClock clock;
    VirtualTimer timer(clock);
    std::vector<std::uint64_t> ticks;
    QObject::connect(&timer, &Timer::tick, [&] {
        ticks.push_back(clock.elapsedMs());
        timer.setEnabled(false);
        timer.setInterval(10ms);
        timer.setEnabled(true);
    });
    timer.setInterval(300ms);
    timer.setEnabled(true);
    clock.advance(325ms);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{300, 310, 320}));
}

TEST(VirtualClock, DisabledTimerDoesNotTickAndTickCounterWraps) {
    VirtualClock clock(0xFFFFFFF0u);
    VirtualTimer timer(clock);
    int ticks = 0;
    QObject::connect(&timer, &Timer::tick, [&] { ++ticks; });
    timer.setInterval(1ms);
    clock.advance(32ms);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(clock.now(), 0x10u);
}

// tmctl moves time in microseconds and sleeps to points already past; the
// console's timers still fire on their milliseconds.
TEST(VirtualClock, StepsBelowAMillisecondAndPastPointsKeepTimeExact) {
    VirtualClock clock;
    VirtualTimer timer(clock);
    std::vector<std::uint64_t> ticks;
    QObject::connect(&timer, &Timer::tick, [&] { ticks.push_back(clock.elapsedMs()); });
    timer.setInterval(1ms);
    timer.setEnabled(true);
    for (int step = 0; step < 5; ++step) {
        clock.advance(400us);
    }
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(clock.elapsed(), 2000us);
    clock.advanceTo(1500us);
    EXPECT_EQ(clock.elapsed(), 2000us);
    clock.advanceTo(3ms);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1, 2, 3}));
}

// A handler may run the clock itself, as a modal box's own event loop would: time
// goes on from where that left it, never back to where the outer call aimed.
TEST(VirtualClock, AnAdvanceInsideAHandlerNeverMovesTimeBack) {
    VirtualClock clock;
    VirtualTimer timer(clock);
    std::vector<std::uint64_t> ticks;
    bool held = false;
    QObject::connect(&timer, &Timer::tick, [&] {
        ticks.push_back(clock.elapsedMs());
        if (!held) {
            held = true;
            clock.advance(250ms);
        }
    });
    timer.setInterval(100ms);
    timer.setEnabled(true);
    clock.advance(150ms);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{100, 200, 300}));
    EXPECT_EQ(clock.elapsedMs(), 350u);
    EXPECT_EQ(clock.now(), 350u);
    clock.advance(50ms);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{100, 200, 300, 400}));
}

TEST(VirtualClock, ATimerOutlivingItsClockNeverTicks) {
    auto clock = std::make_unique<VirtualClock>();
    VirtualTimer timer(*clock);
    int ticks = 0;
    QObject::connect(&timer, &Timer::tick, [&] { ++ticks; });
    timer.setInterval(10ms);
    timer.setEnabled(true);
    clock.reset();
    timer.setEnabled(true);
    VirtualClock other;
    other.advance(100ms);
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(timer.isEnabled());
}

} // namespace
