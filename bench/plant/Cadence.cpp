// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Cadence.h"

#include <algorithm>

namespace plant {

namespace {

using Micros = std::chrono::microseconds;

// `t` on a grid of `period`, as the nearest offset either side of a grid line.
Micros wrapped(Micros t, Micros period) {
    Micros r = Micros(((t.count() % period.count()) + period.count()) % period.count());
    return r > period / 2 ? r - period : r;
}

} // namespace

RoundDelays roundDelays(const std::vector<Steady::time_point>& starts,
                        std::chrono::milliseconds interval, Steady::time_point from,
                        Steady::time_point to, std::chrono::duration<double, std::milli> allowed,
                        std::chrono::seconds settle) {
    const Micros period = interval;
    const auto sinceEpoch = [](Steady::time_point t) {
        return std::chrono::duration_cast<Micros>(t.time_since_epoch());
    };
    std::vector<Micros> before;
    for (const auto t : starts) {
        if (t >= from - settle && t < from) {
            before.push_back(sinceEpoch(t));
        }
    }
    RoundDelays out;
    if (before.empty()) {
        return out;
    }
    // The grid's phase: the median offset of the rounds before, against the first.
    const Micros first = before.front();
    std::vector<Micros> offsets;
    for (const Micros t : before) {
        offsets.push_back(wrapped(t - first, period));
    }
    std::nth_element(offsets.begin(), offsets.begin() + static_cast<long>(offsets.size() / 2),
                     offsets.end());
    const Micros phase = first + offsets[offsets.size() / 2];
    for (const auto t : starts) {
        if (t < from || t > to) {
            continue;
        }
        ++out.rounds;
        const std::chrono::duration<double, std::milli> delay =
            wrapped(sinceEpoch(t) - phase, period);
        out.worst = std::max(out.worst, delay);
        if (delay > allowed) {
            ++out.late;
            out.lateOnes.emplace_back(t, delay);
        }
    }
    return out;
}

} // namespace plant
