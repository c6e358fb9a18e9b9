// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/LineThreads.h"

#include "serve/poll/TimerSlack.h"
#include "serve/share/ShareServer.h"

#include <algorithm>
#include <set>

namespace serve {

LineThreads::LineThreads(const LineOpener& opener, StatusBoard& board, const Log& log,
                         const LineTap& tap, Watchdog* watchdog)
    : opener_(opener), board_(board), log_(log), tap_(tap), watchdog_(watchdog) {}

LineThreads::LineThreads(const ServeConfig& config, const LineOpener& opener, StatusBoard& board,
                         const Log& log, const LineTap& tap)
    : LineThreads(opener, board, log, tap) {
    apply(config.lines);
}

LineThreads::~LineThreads() {
    stopAll();
}

void LineThreads::stopAll() {
    for (const auto& worker : workers_) {
        worker->clock.stop();
    }
    for (const auto& worker : workers_) {
        worker->thread.join();
    }
    workers_.clear();
}

void LineThreads::apply(const std::vector<LineConfig>& lines) {
    std::set<std::string> kept;
    std::vector<std::unique_ptr<Worker>> keep;
    std::vector<std::unique_ptr<Worker>> stop;
    for (auto& worker : workers_) {
        const bool same = std::find(lines.begin(), lines.end(), worker->line) != lines.end();
        if (same) {
            kept.insert(worker->line.name);
        }
        (same ? keep : stop).push_back(std::move(worker));
    }
    // All at once, so that the stop takes one read at most, not one per line.
    for (const auto& worker : stop) {
        worker->clock.stop();
    }
    for (const auto& worker : stop) {
        worker->thread.join();
    }
    // Stopped, their last statuses stand: a changed line carries its counters on.
    // Statuses are copied only for the lines that start: a kept line's stays on the
    // board, and a reload of a thousand stations would otherwise copy them all twice
    // over, a peak the heap keeps after it.
    std::vector<LineStatus> before(lines.size());
    std::vector<LineStatus> fresh(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (kept.count(lines[i].name) != 0) {
            fresh[i].name = lines[i].name;
            continue;
        }
        before[i] = board_.line(lines[i].name);
        fresh[i] = initialStatus(lines[i]);
        carryCounters(fresh[i], before[i]);
    }
    board_.arrange(std::move(fresh), kept);
    workers_ = std::move(keep);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (kept.count(lines[i].name) != 0) {
            continue;
        }
        auto worker = std::make_unique<Worker>();
        worker->line = lines[i];
        start(*worker, std::move(before[i]));
        workers_.push_back(std::move(worker));
    }
}

void LineThreads::start(Worker& worker, LineStatus before) {
    worker.thread = std::thread([this, &worker, before = std::move(before)]() mutable {
        tightenTimerSlack();
        // The share lives with the line's thread: a reload that changes the line
        // closes its clients with it.
        share::ShareQueue queue;
        share::ShareCounters counters;
        std::unique_ptr<share::ShareServer> server;
        if (worker.line.share) {
            try {
                server = std::make_unique<share::ShareServer>(worker.line.name, *worker.line.share,
                                                              queue, worker.clock, log_, &counters);
                counters.clientsFrom([&server] { return server->clients(); });
                log_("line " + worker.line.name + ": share listening on " + server->address() +
                     (worker.line.share->readOnly ? ", read only" : ""));
            } catch (const share::ShareError& error) {
                log_(error.what());
            }
        }
        share::ShareTurns turns(
            worker.line.name, queue,
            [&server](share::ClientId client, ByteArray adu) {
                server->answer(client, std::move(adu));
            },
            log_, &counters);
        LinePoller poller(
            worker.line, opener_, worker.clock,
            [this](const LineStatus& status) {
                board_.publish(status);
                if (tap_) {
                    tap_(status);
                }
            },
            log_);
        if (server) {
            poller.sharedBy(&turns, server->address());
        }
        poller.carryCounters(before);
        before = LineStatus(); // not held for the thread's life
        if (watchdog_ != nullptr) {
            poller.watchedBy(watchdog_->watch("line " + worker.line.name));
        }
        poller.run();
    });
}

std::vector<LineStatus> pollOnce(const ServeConfig& config, const LineOpener& opener,
                                 const Log& log) {
    std::vector<LineStatus> out(config.lines.size());
    StopClock clock;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < config.lines.size(); ++i) {
        threads.emplace_back([&, i] {
            tightenTimerSlack();
            LinePoller poller(
                config.lines[i], opener, clock, [](const LineStatus&) {}, log);
            poller.round(clock.now());
            out[i] = poller.status();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return out;
}

} // namespace serve
