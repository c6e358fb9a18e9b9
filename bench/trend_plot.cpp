// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Trend plot: the time to add one sample and repaint the plot, with 1,000 and
// with 100,000 samples a channel already drawn, for the default view (the
// last ten minutes) and for the whole run. Goal: 100,000 costs at most twice
// what 1,000 costs.
#include "support/RealTimeConsole.h"
#include "support/Figures.h"
#include "console/TrendChart.h"
#include "console/TrendStore.h"

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kUpdates = 200;
constexpr std::int64_t kStartMs = 1'797'148'800'000;

// A channel that settles slowly (an hour's swing of 3 degrees) with a tenth of
// noise, as a module reads; with `faults`, each channel is in error one
// sample in 997, at its own times.
TrendSample SampleAt(std::int64_t index, bool faults) {
    TrendSample sample;
    sample.timeMs = kStartMs + index * 1000;
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        const double swing =
            15.0 * std::sin(2.0 * 3.14159265 * static_cast<double>(index) / 3600.0);
        const auto noise =
            static_cast<int>((index * 7919 + static_cast<std::int64_t>(c) * 104729) % 3) - 1;
        sample.tenths[c] = static_cast<std::int16_t>(200 + 50 * static_cast<int>(c) +
                                                     static_cast<int>(swing) + noise);
        if (!faults || (index + static_cast<std::int64_t>(c) * 101) % 997 != 0) {
            sample.valid |= static_cast<std::uint8_t>(1U << c);
        }
    }
    return sample;
}

struct Update {
    double medianMs;
    std::size_t points;
};

Update MeasureUpdates(std::int64_t samples, bool all, bool faults) {
    TrendStore store;
    for (std::int64_t i = 0; i < samples; ++i) {
        store.add(SampleAt(i, faults));
    }
    TrendChart chart;
    chart.resize(760, 360);
    chart.setShowAll(all);
    chart.show();
    chart.redraw(store);
    chart.viewport()->repaint();
    std::vector<double> times;
    for (int i = 0; i < kUpdates; ++i) {
        const Clock::time_point begin = Clock::now();
        store.add(SampleAt(samples + i, faults));
        chart.redraw(store);
        chart.viewport()->repaint();
        QApplication::processEvents();
        times.push_back(Millis(Clock::now() - begin).count());
    }
    return {Median(times), chart.pointsDrawn()};
}

} // namespace

int main(int argc, char** argv) {
    ProgramApplication app(argc, argv);
    struct Case {
        const char* name;
        bool all;
        bool faults;
    };
    // The default view, the whole run, and the whole run with a sensor fault
    // now and then: each gap is a break, so a line of many runs.
    for (const Case& c : {Case{"last10min", false, false}, Case{"all", true, false},
                          Case{"all_faults", true, true}}) {
        const std::string prefix = std::string("trend_plot_") + c.name;
        const Update small = MeasureUpdates(1'000, c.all, c.faults);
        const Update large = MeasureUpdates(100'000, c.all, c.faults);
        PrintFigure(prefix + "_1000", small.medianMs, "ms", 2);
        PrintFigure(prefix + "_100000", large.medianMs, "ms", 2);
        PrintFigure(prefix + "_ratio", large.medianMs / small.medianMs, "x", 2);
        PrintFigure(prefix + "_points_100000", static_cast<double>(large.points), "points", 0);
    }
    return 0;
}
