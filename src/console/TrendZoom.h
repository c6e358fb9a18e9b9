// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>

// Where the trend's plot looks once the user has zoomed or panned: a time
// range, and a value range once a rectangle or a pan has fixed one. While
// nothing is fixed the plot follows the data as they come. Pure: the chart
// hands in what it shows, in data units (milliseconds since the epoch,
// degrees), and draws what comes out.
class TrendZoom {
public:
    struct Range {
        double low = 0.0;
        double high = 0.0;

        double span() const { return high - low; }
        bool operator==(const Range&) const = default;
    };

    // Narrower than this shows too little to read: two samples at the
    // shortest interval, a fifth of a degree.
    static constexpr double kMinTimeSpanMs = 2000.0;
    static constexpr double kMinValueSpan = 0.2;
    // One wheel notch narrows (or widens) the time axis by this factor.
    static constexpr double kWheelFactor = 1.25;

    // Whether the plot has stopped following the data.
    bool zoomed() const { return time_.has_value(); }
    const std::optional<Range>& time() const { return time_; }
    // None: the value axis fits the data in view.
    const std::optional<Range>& value() const { return value_; }

    // A rectangle dragged over the plot, its corners in either order: both
    // axes show it, an axis narrower than its minimum widened about its middle.
    void zoomTo(Range time, Range value);
    // `notches` of the wheel (positive zooms in) over the time `anchorMs`,
    // which stays where it is; the time axis alone changes, from `shownTime`.
    void wheel(double notches, double anchorMs, Range shownTime);
    // The view moved by a drag: both axes shift from what is shown.
    void pan(double deltaMs, double deltaValue, Range shownTime, Range shownValue);
    // Back to following the data.
    void reset();

private:
    std::optional<Range> time_;
    std::optional<Range> value_;
};
