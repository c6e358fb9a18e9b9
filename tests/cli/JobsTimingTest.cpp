// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "FakeModules.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using namespace std::chrono_literals;

TEST(JobsTiming, CommissionAsksTheFactoryAddressOnceASecond) {
    test::FakeModules modules;
    std::vector<long long> times;
    modules.onRequest = [&](int station) {
        EXPECT_EQ(station, 1);
        times.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(modules.clock.elapsed()).count());
        if (times.size() == 4) {
            modules.stop = true;
        }
    };
    const auto result =
        modules.run({"commission", "--first", "10", "--timeout", "300", "--port", "/dev/ttyFAKE"});
    EXPECT_EQ(result.exit, 130) << result.err;
    // Each ask waits out its 300 ms time-out; the next starts a second after the last began.
    EXPECT_EQ(times, (std::vector<long long>{0, 1000, 2000, 3000}));
    EXPECT_EQ(result.err, "tmctl: commission interrupted: 0 modules commissioned\n");
}

TEST(JobsTiming, CommissionShowsItsWaitOnATerminalOnly) {
    for (const bool terminal : {false, true}) {
        test::FakeModules modules;
        int asked = 0;
        modules.onRequest = [&](int) { modules.stop = ++asked == 2; };
        const auto result =
            modules.run({"commission", "--first", "10", "--port", "/dev/ttyFAKE"}, terminal);
        EXPECT_EQ(result.err.find("waiting for a module at address 1 …") != std::string::npos,
                  terminal)
            << result.err;
    }
}

TEST(JobsTiming, CalibrateSamplesAtItsIntervalBeforeAndAfter) {
    test::FakeModules modules;
    modules.add(1, 4660);
    std::vector<long long> times;
    modules.onRequest = [&](int) {
        times.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(modules.clock.elapsed()).count());
    };
    // Channel 1 reads 25.3 already: nothing to write, both rounds sampled all the same.
    const auto result =
        modules.run({"calibrate", "--channel", "1", "--reference", "25.3", "--samples", "4",
                     "--interval", "2", "--port", "/dev/ttyFAKE"});
    ASSERT_EQ(result.exit, 0) << result.err;
    // ID and offsets take 20 ms each; then four samples 2 s apart, twice over.
    EXPECT_EQ(times,
              (std::vector<long long>{0, 20, 40, 2040, 4040, 6040, 6060, 8060, 10060, 12060}));
    EXPECT_EQ(result.out, "channel 1: 25.3 → 25.3 °C (offset 0.0 → 0.0 °C)\n");
}

TEST(JobsTiming, CalibrateDryRunShowsTheNewOffsetAndWritesNothing) {
    test::FakeModules modules;
    modules.add(1, 4660);
    int requests = 0;
    modules.onRequest = [&](int) { ++requests; };
    const auto result =
        modules.run({"calibrate", "--channel", "1", "--reference", "25.0", "--samples", "2",
                     "--dry-run", "--json", "--port", "/dev/ttyFAKE"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(requests, 4) << "ID, offsets and two samples";
    EXPECT_EQ(result.out, R"([{"channel":1,"reference_c":25.0,"samples":2,"mean_before_c":25.3,)"
                          R"("spread_before_c":0.0,"offset_before_c":0.0,"offset_after_c":-0.3,)"
                          R"("result":"planned"}])"
                          "\n");
}

} // namespace
} // namespace cli
