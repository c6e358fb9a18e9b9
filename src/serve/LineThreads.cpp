#include "serve/LineThreads.h"

#include <iostream>
#include <mutex>

namespace serve {

LineThreads::LineThreads(const ServeConfig& config, const LineOpener& opener, StatusBoard& board,
                         const Log& log, const LineTap& tap) {
    std::vector<LineStatus> initial;
    for (const LineConfig& line : config.lines) {
        initial.push_back(initialStatus(line));
    }
    board.reset(std::move(initial));
    for (std::size_t i = 0; i < config.lines.size(); ++i) {
        threads_.emplace_back([this, line = config.lines[i], opener, &board, log, tap, i] {
            LinePoller poller(
                line, opener, clock_,
                [&board, &tap, i](const LineStatus& status) {
                    board.publish(i, status);
                    if (tap) {
                        tap(i, status);
                    }
                },
                log);
            poller.run();
        });
    }
}

LineThreads::~LineThreads() {
    clock_.stop();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

std::vector<LineStatus> pollOnce(const ServeConfig& config, const LineOpener& opener,
                                 const Log& log) {
    std::vector<LineStatus> out(config.lines.size());
    StopClock clock;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < config.lines.size(); ++i) {
        threads.emplace_back([&, i] {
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

Log standardErrorLog() {
    return [](const std::string& line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::cerr << line << std::endl;
    };
}

} // namespace serve
