// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendZoom.h"

#include <algorithm>
#include <cmath>

namespace {

TrendZoom::Range Ordered(TrendZoom::Range range, double minSpan) {
    if (range.low > range.high) {
        std::swap(range.low, range.high);
    }
    if (range.span() < minSpan) {
        const double middle = (range.low + range.high) / 2.0;
        range = {middle - minSpan / 2.0, middle + minSpan / 2.0};
    }
    return range;
}

} // namespace

void TrendZoom::zoomTo(Range time, Range value) {
    time_ = Ordered(time, kMinTimeSpanMs);
    value_ = Ordered(value, kMinValueSpan);
}

void TrendZoom::wheel(double notches, double anchorMs, Range shownTime) {
    const Range shown = Ordered(shownTime, kMinTimeSpanMs);
    const double span = std::max(shown.span() / std::pow(kWheelFactor, notches), kMinTimeSpanMs);
    const double scale = span / shown.span();
    const double anchor = std::clamp(anchorMs, shown.low, shown.high);
    time_ = Range{anchor - (anchor - shown.low) * scale, anchor + (shown.high - anchor) * scale};
}

void TrendZoom::pan(double deltaMs, double deltaValue, Range shownTime, Range shownValue) {
    time_ = Range{shownTime.low + deltaMs, shownTime.high + deltaMs};
    value_ = Range{shownValue.low + deltaValue, shownValue.high + deltaValue};
}

void TrendZoom::reset() {
    time_.reset();
    value_.reset();
}
