// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/poll/LineStatus.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace serve {

// The lines' last published status, written by the line threads (each by its
// line's name) and copied out by scrapes: a scrape holds the lock only for the copy.
class StatusBoard {
public:
    // The lines from now on, in this order: `fresh`'s statuses, except for the
    // lines named in `kept`, whose status on the board stays as it is.
    void arrange(std::vector<LineStatus> fresh, const std::set<std::string>& kept = {});
    void publish(const LineStatus& status);
    std::vector<LineStatus> snapshot() const;
    // The board into `lines`, reusing the strings and vectors that `lines` holds
    // from the last copy: a scrape repeats this copy every few seconds, and fresh
    // ones would allocate some 3,000 times for 1,000 stations, under this lock.
    void copyInto(std::vector<LineStatus>& lines) const;
    // The line's last status; an empty one for a line not on the board.
    LineStatus line(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::vector<LineStatus> lines_;
};

} // namespace serve
