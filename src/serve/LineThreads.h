#pragma once

#include "serve/Config.h"
#include "serve/LinePoller.h"
#include "serve/StatusBoard.h"
#include "serve/StopClock.h"

#include <thread>
#include <vector>

namespace serve {

// Each new status of line `line`, from its thread, beside the board.
using LineTap = std::function<void(std::size_t line, const LineStatus& status)>;

// Each line of a configuration polled in its own thread, so that a dead line
// never delays another; each publishes to its place on the board (and to `tap`).
// Destroying it stops the threads, closing their ports, within the read underway.
class LineThreads {
public:
    LineThreads(const ServeConfig& config, const LineOpener& opener, StatusBoard& board,
                const Log& log, const LineTap& tap = {});
    ~LineThreads();
    LineThreads(const LineThreads&) = delete;
    LineThreads& operator=(const LineThreads&) = delete;

private:
    StopClock clock_;
    std::vector<std::thread> threads_;
};

// One round of every line at once, for --once: each station asked once.
std::vector<LineStatus> pollOnce(const ServeConfig& config, const LineOpener& opener,
                                 const Log& log);

// Lines to standard error, whole, whichever thread writes them: the journal's log.
Log standardErrorLog();

} // namespace serve
