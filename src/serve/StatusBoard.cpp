#include "serve/StatusBoard.h"

namespace serve {

void StatusBoard::reset(std::vector<LineStatus> lines) {
    std::lock_guard lock(mutex_);
    lines_ = std::move(lines);
}

void StatusBoard::publish(std::size_t line, const LineStatus& status) {
    std::lock_guard lock(mutex_);
    if (line < lines_.size()) {
        lines_[line] = status;
    }
}

std::vector<LineStatus> StatusBoard::snapshot() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

} // namespace serve
