// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/StatusBoard.h"
#include "serve/http/Metrics.h"

#include <gtest/gtest.h>

namespace serve {
namespace {

using namespace std::chrono_literals;

// A line named `name` with stations 1..`stations`, each of which has answered
// and failed once with the message `error`.
LineStatus lineOf(const std::string& name, int stations, const std::string& error) {
    LineConfig config{name, "/dev/tty" + name, {}, 1s, {}, {}, {}};
    for (int address = 1; address <= stations; ++address) {
        StationConfig station{address, name + "-station-" + std::to_string(address), {}};
        station.channels = {ChannelExport{true, "inlet of " + name}, {true, ""}, {false, ""}};
        config.stations.push_back(station);
    }
    LineStatus line = initialStatus(config);
    line.up = true;
    line.rounds.add(30ms);
    for (StationStatus& station : line.stations) {
        station.up = true;
        station.requests = 2;
        station.failures[0] = 1;
        station.temperatures = Temperatures{253, std::nullopt, -15, 7};
        station.lastError = error;
    }
    return line;
}

// A scrape copies the board into what it copied the last time. Whatever that held
// (more lines or fewer, more stations, longer texts), the copy is the board: the
// same page, the same errors.
TEST(StatusBoard, ACopyIntoTheLastScrapesCopyIsTheBoard) {
    const std::string longError = "no reply within 200 ms, and a text too long to be kept inline";
    const std::vector<LineStatus> board = {lineOf("hall", 3, "bad CRC"), lineOf("yard", 1, "")};
    const std::pair<const char*, std::vector<LineStatus>> earlier[] = {
        {"nothing", {}},
        {"the same board", board},
        {"more lines, longer texts",
         {lineOf("a-line-with-a-long-name", 5, longError), lineOf("b", 2, longError),
          lineOf("c", 7, longError)}},
        {"fewer stations", {lineOf("hall", 1, ""), lineOf("yard", 0, "")}},
        {"one line", {lineOf("yard", 4, longError)}},
    };
    for (const auto& [what, copy] : earlier) {
        StatusBoard statuses;
        statuses.arrange(board);
        std::vector<LineStatus> scraped = copy;
        statuses.copyInto(scraped);
        EXPECT_EQ(renderMetrics(scraped, "1.0"), renderMetrics(board, "1.0")) << "over " << what;
        ASSERT_EQ(scraped.size(), board.size()) << "over " << what;
        for (std::size_t l = 0; l < board.size(); ++l) {
            ASSERT_EQ(scraped[l].stations.size(), board[l].stations.size()) << "over " << what;
            for (std::size_t s = 0; s < board[l].stations.size(); ++s) {
                EXPECT_EQ(scraped[l].stations[s].lastError, board[l].stations[s].lastError)
                    << "over " << what;
            }
        }
    }
    StatusBoard empty;
    std::vector<LineStatus> scraped = board;
    empty.copyInto(scraped);
    EXPECT_TRUE(scraped.empty());
}

} // namespace
} // namespace serve
