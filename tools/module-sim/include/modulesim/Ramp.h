// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <chrono>

namespace modulesim {

// A reading that climbs at its own rate on each channel and, with a span, falls back
// by the span each time it has climbed that far: a sawtooth whose every value a load
// rig can recompute from the time alone, so that an exported reading can be checked
// against what the module held when it was read.
struct Ramp {
    std::array<double, 4> tenthsPerMinute{}; // one per channel; 0 holds the channel still
    int spanTenths = 0;                      // 0: no fall, the ramp climbs for ever
    bool operator==(const Ramp&) const = default;
};

// Tenths that `ramp` adds to `channel` (0..3) after `elapsed`: whole tenths climbed,
// rounded down, so a reading changes exactly when the ramp crosses a tenth.
int rampTenths(const Ramp& ramp, int channel, std::chrono::microseconds elapsed);

} // namespace modulesim
