// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/WatchSchedule.h"

namespace links {

WatchSchedule::TimePoint WatchSchedule::next(TimePoint now) {
    if (interval_.count() == 0) {
        ++index_;
        return now;
    }
    ++index_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start_);
    if (elapsed.count() > 0) {
        // The first slot at or after `now`; those in between are lost to the line.
        const auto reachable = static_cast<std::uint64_t>(
            (elapsed.count() + interval_.count() - 1) / interval_.count());
        if (reachable > index_) {
            skipped_ += reachable - index_;
            index_ = reachable;
        }
    }
    return start_ + interval_ * static_cast<std::int64_t>(index_);
}

} // namespace links
