// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Plant.h"

#include <chrono>
#include <utility>
#include <vector>

namespace plant {

struct RoundDelays {
    std::size_t rounds = 0;
    std::size_t late = 0; // begun later than `allowed` after their place in the cadence
    std::chrono::duration<double, std::milli> worst{0};
    std::vector<std::pair<Steady::time_point, std::chrono::duration<double, std::milli>>>
        lateOnes; // when each late round began, and by how much
};

// How late the rounds that began in [from, to] were against the line's cadence: each
// round's place is its line's interval grid, found from the rounds in the `settle`
// before `from` (a service started again lays a new grid).
RoundDelays roundDelays(const std::vector<Steady::time_point>& starts,
                        std::chrono::milliseconds interval, Steady::time_point from,
                        Steady::time_point to, std::chrono::duration<double, std::milli> allowed,
                        std::chrono::seconds settle = std::chrono::seconds(30));

} // namespace plant
