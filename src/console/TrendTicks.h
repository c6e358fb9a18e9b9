// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The value axis's ticks on round numbers: steps of 1, 2 or 5 × 10^n degrees.
namespace TrendTicks {

struct Ticks {
    double low = 0.0;
    double high = 0.0;
    double step = 1.0;
    // Digits after the point that the step needs: 0.5 -> 1, 0.05 -> 2, 20 -> 0.
    int decimals = 0;
};

// The smallest round step that cuts `span` into at most `maxIntervals`.
double RoundStep(double span, int maxIntervals);

// An axis that follows the data: [low, high] widened out to whole steps.
// 21.3..27.9 in at most 6 -> 20..28 by 2.
Ticks Fit(double low, double high, int maxIntervals);

// An axis whose range the user fixed: the range kept, ticks on whole steps
// within it. 21.3..27.9 in at most 6 -> step 2, ticks 22, 24, 26.
Ticks Within(double low, double high, int maxIntervals);

} // namespace TrendTicks
