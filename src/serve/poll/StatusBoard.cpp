// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/StatusBoard.h"

#include <algorithm>

namespace serve {

// Holds one status per line under a single mutex: arrange decides which lines exist and in what
// order, publish overwrites the entry of the same name, and readers get copies, so no reference
// into the board leaves the lock.
void StatusBoard::arrange(std::vector<LineStatus> fresh, const std::set<std::string>& kept) {
    std::lock_guard lock(mutex_);
    for (LineStatus& status : fresh) {
        if (kept.count(status.name) == 0) {
            continue;
        }
        const auto old = std::find_if(lines_.begin(), lines_.end(), [&status](const LineStatus& l) {
            return l.name == status.name;
        });
        // A kept line that the board does not have yet keeps its fresh status. Moving out of the
        // old entry is fine because lines_ is replaced as a whole below.
        if (old != lines_.end()) {
            status = std::move(*old);
        }
    }
    lines_ = std::move(fresh);
}

// A name not on the board is ignored, so a late publish cannot bring back a line that arrange has
// removed.
void StatusBoard::publish(const LineStatus& status) {
    std::lock_guard lock(mutex_);
    for (LineStatus& line : lines_) {
        if (line.name == status.name) {
            line = status;
            return;
        }
    }
}

std::vector<LineStatus> StatusBoard::snapshot() const {
    std::vector<LineStatus> lines;
    copyInto(lines);
    return lines;
}

void StatusBoard::copyInto(std::vector<LineStatus>& lines) const {
    std::lock_guard lock(mutex_);
    lines = lines_;
}

LineStatus StatusBoard::line(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const LineStatus& line : lines_) {
        if (line.name == name) {
            return line;
        }
    }
    return {};
}

} // namespace serve
