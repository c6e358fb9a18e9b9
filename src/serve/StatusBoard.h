#pragma once

#include "serve/LineStatus.h"

#include <mutex>
#include <vector>

namespace serve {

// The lines' last published status, written by the line threads and copied out
// by scrapes: a scrape holds the lock only for the copy.
class StatusBoard {
public:
    void reset(std::vector<LineStatus> lines);
    void publish(std::size_t line, const LineStatus& status);
    std::vector<LineStatus> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::vector<LineStatus> lines_;
};

} // namespace serve
