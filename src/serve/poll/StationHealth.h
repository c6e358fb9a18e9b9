// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <optional>

namespace serve {

// Whether a station is up, and when to ask it next. A station that fails is
// asked again next round; from the third failure in a row on, it waits twice as
// many intervals each time, up to a minute, so that a dead station costs the
// live ones at most one reply time-out a minute.
class StationHealth {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    enum class Change { None, Up, Down };

    explicit StationHealth(std::chrono::microseconds interval) : interval_(interval) {}

    // Whether the round that starts at `roundStart` asks this station.
    bool due(TimePoint roundStart) const { return !nextTry_ || roundStart >= *nextTry_; }

    Change succeeded();
    Change failed(TimePoint roundStart);
    // What the line knew before a reload started it again, so that a station already
    // said up (or down) is said again only when it changes.
    void assume(bool up) { up_ = up; }

    std::optional<bool> up() const { return up_; }
    int failuresInARow() const { return failures_; }

private:
    std::chrono::microseconds interval_;
    std::optional<bool> up_;
    int failures_ = 0;
    std::optional<TimePoint> nextTry_;
};

inline constexpr int kFailuresBeforeBackOff = 3;
inline constexpr std::chrono::seconds kLongestBackOff{60};

} // namespace serve
