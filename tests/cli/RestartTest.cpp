// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl restart against modules in memory on the virtual clock: whether the module
// replies to the restart or restarts first, and how long it is given to come back.
#include "FakeModules.h"
#include "cli/Session.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using namespace std::chrono_literals;

TEST(RestartWait, TheModulesRestartThenThreeReplyWaits) {
    EXPECT_EQ(restartWait(79ms), 2237ms) << "9600 baud";
    EXPECT_EQ(restartWait(967ms), 4901ms) << "300 baud";
}

TEST(Restart, DoneWhenTheModuleAnswersAgainWithinTheWait) {
    constexpr auto kTimeout = 100ms;
    const auto kWait = restartWait(kTimeout); // 2300 ms
    const struct {
        const char* name;
        bool replies;
        std::optional<std::chrono::milliseconds> restartTime; // none: never back
        int exit;
    } cases[] = {
        {"replies, then restarts", true, 500ms, 0},
        {"restarts before its reply", false, 500ms, 0},
        {"back just within the wait", false, kWait - 50ms, 0},
        {"replies, never back", true, std::nullopt, 4},
        {"no reply, never back", false, std::nullopt, 4},
    };
    for (const auto& c : cases) {
        test::FakeModules modules;
        modules.add(1, 4660);
        modules.replyToRestart = c.replies;
        modules.restartTime = c.restartTime;
        const auto result =
            modules.run({"restart", "--port", "/dev/ttyFAKE", "--timeout", "100", "--json"});
        EXPECT_EQ(result.exit, c.exit) << c.name << ": " << result.err;
        ASSERT_TRUE(modules.restartedAt.has_value()) << c.name;
        const auto afterRestart = modules.clock.elapsed() - *modules.restartedAt;
        if (c.exit == 0) {
            EXPECT_EQ(result.out, R"({"address":1,"baud":9600,"stop_bits":"1","parity":"none"})"
                                  "\n")
                << c.name;
            EXPECT_EQ(result.err, "tmctl: station 1 restarted; it answers at station 1, 9600 8N1\n")
                << c.name;
            EXPECT_LT(afterRestart, *c.restartTime + kTimeout + modules.exchange) << c.name;
        } else {
            EXPECT_EQ(result.out, "") << c.name;
            EXPECT_NE(result.err.find("did not answer again within 2300 ms"), std::string::npos)
                << c.name << ": " << result.err;
            // The wait starts once the restart's own exchange is over: its reply, or the
            // time-out that stood for it.
            const auto restartExchange = c.replies ? modules.exchange : kTimeout;
            EXPECT_EQ(afterRestart, restartExchange + kWait) << c.name;
        }
    }
}

} // namespace
} // namespace cli
