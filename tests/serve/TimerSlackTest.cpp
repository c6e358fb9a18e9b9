// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/LineThreads.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/prctl.h>

namespace serve {
namespace {

// The silence before each read is a timed wait on the line's own thread; with the
// default slack it ends up to 50 µs late, a sixth of the silence at 115200.
struct SlackCase {
    const char* name;
    // Polls `config`'s one line; from `opened`, the slack its thread had when it asked
    // for the port.
    long (*slack)(const ServeConfig& config, const LineOpener& opener, std::future<long>& opened);
};

const SlackCase kSlackCases[] = {
    {"service",
     [](const ServeConfig& config, const LineOpener& opener, std::future<long>& opened) {
         StatusBoard board;
         LineThreads threads(opener, board, [](const std::string&) {});
         threads.apply(config.lines);
         return opened.get();
     }},
    {"once",
     [](const ServeConfig& config, const LineOpener& opener, std::future<long>& opened) {
         pollOnce(config, opener, [](const std::string&) {});
         return opened.get();
     }},
};

// The slack of the thread that opens the port: the line's thread.
long slackOfLineThread(const SlackCase& how) {
    ServeConfig config;
    config.lines.push_back(LineConfig{"line", "/dev/ttyX", {}, std::chrono::seconds(1)});
    std::promise<long> slack;
    auto opened = slack.get_future();
    std::once_flag once;
    return how.slack(
        config,
        [&](const LineConfig&, const links::Flag*) -> OpenResult {
            std::call_once(once, [&] { slack.set_value(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)); });
            return {nullptr, "port /dev/ttyX not found"};
        },
        opened);
}

class LineThreadSlack : public ::testing::TestWithParam<SlackCase> {};

TEST_P(LineThreadSlack, IsTheLeastTheSystemAllows) {
    EXPECT_EQ(slackOfLineThread(GetParam()), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineThreadSlack, ::testing::ValuesIn(kSlackCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace serve
