// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A scrape of tmctl-serve's /metrics with 100 stations (ten lines of ten, every
// channel read), over a fresh loopback connection each: median and p99.
#include "HttpClient.h"

#include "serve/http/BodyPool.h"
#include "serve/http/Http.h"
#include "serve/http/Metrics.h"
#include "serve/http/Pages.h"
#include "serve/poll/StatusBoard.h"
#include "support/Figures.h"

#include <cstdio>

namespace {

using namespace std::chrono_literals;

// The figure names at the end of main spell out 100 stations, which is this times
// kStationsPerLine. A change to either constant must be carried into those names.
constexpr int kLines = 10;
constexpr int kStationsPerLine = 10;
constexpr int kScrapes = 1000;

// Fills the board by hand, so no poller or device is needed and each run renders the same station
// values. The third of the four channels stays empty, so rendering meets a missing value as well
// as present ones.
std::vector<serve::LineStatus> FullBoard() {
    std::vector<serve::LineStatus> lines;
    for (int l = 0; l < kLines; ++l) {
        serve::LineConfig line{
            "line-" + std::to_string(l), "/dev/ttyUSB" + std::to_string(l), {}, 1s, {}, {}, {}};
        for (int s = 1; s <= kStationsPerLine; ++s) {
            line.stations.push_back({s, "station-" + std::to_string(s), {}});
        }
        serve::LineStatus status = serve::initialStatus(line);
        status.up = true;
        status.rounds.add(120ms);
        for (auto& station : status.stations) {
            station.up = true;
            station.requests = 123456;
            station.temperatures = serve::Temperatures{253, -15, std::nullopt, 1000};
            station.lastSuccess = std::chrono::system_clock::now();
        }
        lines.push_back(status);
    }
    return lines;
}

} // namespace

int main() {
    serve::StatusBoard board;
    board.arrange(FullBoard());
    // As the service scrapes: into the copy kept from the last scrape, and pages whose
    // memory is used again.
    std::vector<serve::LineStatus> scraped;
    serve::BodyPool pages;
    // Declared after board, scraped and pages because the handler and the server hold references
    // to them: locals are destroyed in reverse order, so the server goes first.
    serve::HttpServer server(
        {"127.0.0.1", 0},
        [&](std::string_view method, std::string_view path) {
            // One vector serves every request, and the render loop below writes to it too. That
            // loop must therefore start only once the last request has been answered.
            board.copyInto(scraped);
            return serve::route(method, path, scraped, "1.0", std::chrono::system_clock::now(),
                                std::nullopt, pages.take());
        },
        {}, {}, nullptr, &pages);
    std::vector<double> milliseconds;
    std::size_t bytes = 0;
    for (int i = 0; i < kScrapes; ++i) {
        const auto reply = serve::test::httpRequest(server.port(), "GET", "/metrics");
        milliseconds.push_back(reply.took.count());
        // A single bad status ends the run with exit code 1 before any figure is printed, so the
        // figures never mix failed scrapes with good ones.
        if (reply.status != 200) {
            std::fprintf(stderr, "scrape %d: status %d\n", i, reply.status);
            return 1;
        }
        bytes = reply.body.size();
    }
    // The page alone, without the connection: what the service itself spends.
    std::vector<double> rendering;
    std::string page;
    for (int i = 0; i < kScrapes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        board.copyInto(scraped);
        // The string is moved in and the result assigned back, so that one buffer can go round the
        // loop instead of a new one being grown for each page.
        page = serve::renderMetrics(scraped, "1.0", std::nullopt, std::move(page));
        // Overwrites the size taken from the last HTTP reply: the page figure in KiB is that of
        // the last page rendered here.
        bytes = page.size();
        rendering.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    PrintFigure("serve_render_100_stations_median", Median(rendering), "ms", 3);
    PrintFigure("serve_render_100_stations_p99", Percentile(rendering, 99), "ms", 3);
    PrintFigure("serve_scrape_100_stations_median", Median(milliseconds), "ms", 3);
    PrintFigure("serve_scrape_100_stations_p99", Percentile(milliseconds, 99), "ms", 3);
    PrintFigure("serve_scrape_100_stations_page", static_cast<double>(bytes) / 1024.0, "KiB");
    return 0;
}
