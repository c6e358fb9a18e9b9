// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/StopClock.h"
#include "serve/Watchdog.h"
#include "serve/config/Config.h"
#include "serve/poll/LinePoller.h"
#include "serve/poll/StatusBoard.h"

#include <memory>
#include <thread>
#include <vector>

namespace serve {

// Each new status of a line, from its thread, beside the board.
using LineTap = std::function<void(const LineStatus& status)>;

// Each line of a configuration polled in its own thread, so that a dead line
// never delays another; each publishes to its place on the board (and to `tap`).
// Destroying it stops the threads, closing their ports, within the read underway.
class LineThreads {
public:
    // Each line's thread is watched by `watchdog` (when given) as "line NAME".
    LineThreads(const LineOpener& opener, StatusBoard& board, const Log& log,
                const LineTap& tap = {}, Watchdog* watchdog = nullptr);
    // Polling `config`'s lines at once.
    LineThreads(const ServeConfig& config, const LineOpener& opener, StatusBoard& board,
                const Log& log, const LineTap& tap = {});
    ~LineThreads();
    LineThreads(const LineThreads&) = delete;
    LineThreads& operator=(const LineThreads&) = delete;

    // Polls `lines` from now on. A line whose settings are all the same keeps its
    // thread, its open port and its status; a changed line is stopped and started
    // again, its counters carried on (a counter never goes back); a line no longer
    // there stops.
    void apply(const std::vector<LineConfig>& lines);
    void stopAll();

private:
    struct Worker {
        LineConfig line;
        StopClock clock;
        std::thread thread;
    };
    void start(Worker& worker, LineStatus before);

    LineOpener opener_;
    StatusBoard& board_;
    Log log_;
    LineTap tap_;
    Watchdog* watchdog_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

// One round of every line at once, for --once: each station asked once.
std::vector<LineStatus> pollOnce(const ServeConfig& config, const LineOpener& opener,
                                 const Log& log);

} // namespace serve
