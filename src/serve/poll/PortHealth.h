// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <optional>

namespace serve {

// Whether a line's port works, and when to try it next. A port that fails (does
// not open, or is found gone by a request) is tried again after 1 s, then 2, 4 ...
// up to a minute, measured from the round that failed; it is back once a request
// has gone through it, not when it merely opens (a gateway that accepts and
// closes at once opens every time). A failure is said once, then at most every
// ten minutes with the count of attempts.
class PortHealth {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    enum class Change { None, Down, Reminder, Back };

    // Whether the round that starts at `roundStart` tries to open the port.
    bool due(TimePoint roundStart) const { return !nextTry_ || roundStart >= *nextTry_; }

    // The port failed in the round due at `roundStart`, at `now`.
    Change failed(TimePoint roundStart, TimePoint now);
    // A request went through the port.
    Change carried();

    bool down() const { return downSince_.has_value(); }
    // Failed tries since the port went down.
    int attempts() const { return attempts_; }

private:
    std::optional<TimePoint> downSince_;
    std::optional<TimePoint> lastSaid_;
    std::optional<TimePoint> nextTry_;
    int attempts_ = 0;
};

inline constexpr std::chrono::seconds kFirstPortRetry{1};
inline constexpr std::chrono::seconds kLongestPortRetry{60};
inline constexpr std::chrono::minutes kPortReminder{10};

} // namespace serve
