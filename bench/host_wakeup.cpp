// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The host's own lateness: four threads sleep to a 1 s grid as the service's 1 s
// lines do (its clock, its timer slack, one phase for all, as lines started
// together), and each wake-up is timed against its due time. Run beside
// `bench.sh soak`, it tells the host's jitter from a round that waited on
// another line: a round is counted late past one 115200 request (2.4 ms), and so
// is a wake-up here.
#include "serve/StopClock.h"
#include "serve/poll/TimerSlack.h"
#include "support/Figures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kThreads = 4;
constexpr auto kInterval = 1s;
constexpr Millis kAllowed{2.4};

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::atol(argv[1]) : 600);
    if (length <= 0s) {
        std::fprintf(stderr, "host_wakeup: the length is a number of seconds\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto firstDue = start + kInterval;
    std::mutex mutex;
    std::vector<double> lateness;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            serve::tightenTimerSlack();
            // A clock of its own, as each line has: one shared would hand its lock on.
            serve::StopClock clock;
            for (auto due = firstDue; due <= start + length; due += kInterval) {
                clock.sleepUntil(due);
                const Millis late = clock.now() - due;
                std::lock_guard lock(mutex);
                lateness.push_back(late.count());
                if (late > kAllowed) {
                    std::fprintf(stderr, "thread %d at %.1f s woke %.1f ms late\n", t,
                                 std::chrono::duration<double>(due - start).count(), late.count());
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::size_t late = 0;
    for (const double ms : lateness) {
        late += ms > kAllowed.count() ? 1 : 0;
    }
    PrintFigure("host_wakeup_seconds", static_cast<double>(length.count()), "s", 0);
    PrintFigure("host_wakeup_count", static_cast<double>(lateness.size()), "", 0);
    PrintFigure("host_wakeup_median", Median(lateness), "ms", 3);
    PrintFigure("host_wakeup_p99", Percentile(lateness, 99), "ms", 3);
    PrintFigure("host_wakeup_p99_9", Percentile(lateness, 99.9), "ms", 3);
    PrintFigure("host_wakeup_worst", Percentile(lateness, 100), "ms", 2);
    PrintFigure("host_wakeup_later_than_one_request", static_cast<double>(late), "", 0);
    return 0;
}
