// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendTicks.h"

#include <algorithm>
#include <cmath>

namespace TrendTicks {

namespace {

constexpr double kSteps[] = {1.0, 2.0, 5.0};
// Within a rounding error of a whole number is that number: 0.3 / 0.1 is 3.
constexpr double kTolerance = 1e-9;

// The round step after `step`: 1 -> 2 -> 5 -> 10.
double NextStep(double step) {
    const double decade = std::pow(10.0, std::floor(std::log10(step) + kTolerance));
    const double factor = std::round(step / decade);
    return factor < 2.0 ? 2.0 * decade : factor < 5.0 ? 5.0 * decade : 10.0 * decade;
}

int DecimalsOf(double step) {
    // A small tolerance, so that 0.1 computed as 0.09999... needs one digit.
    return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - kTolerance)));
}

} // namespace

double RoundStep(double span, int maxIntervals) {
    const int intervals = std::max(maxIntervals, 1);
    if (!(span > 0.0) || !std::isfinite(span)) {
        return 1.0;
    }
    const double rough = span / intervals;
    double decade = std::pow(10.0, std::floor(std::log10(rough)));
    for (;;) {
        for (const double factor : kSteps) {
            const double step = factor * decade;
            if (span / step <= intervals + kTolerance) {
                return step;
            }
        }
        decade *= 10.0;
    }
}

Ticks Fit(double low, double high, int maxIntervals) {
    if (high < low) {
        std::swap(low, high);
    }
    // Widening to whole steps can add an interval at either end: then the
    // next round step up.
    double step = RoundStep(high - low, maxIntervals);
    for (;;) {
        const double from = std::floor(low / step + kTolerance) * step;
        const double to = std::max(std::ceil(high / step - kTolerance) * step, from + step);
        if ((to - from) / step <= std::max(maxIntervals, 1) + kTolerance) {
            return {from, to, step, DecimalsOf(step)};
        }
        step = NextStep(step);
    }
}

Ticks Within(double low, double high, int maxIntervals) {
    if (high < low) {
        std::swap(low, high);
    }
    const double step = RoundStep(high - low, maxIntervals);
    return {low, high, step, DecimalsOf(step)};
}

} // namespace TrendTicks
