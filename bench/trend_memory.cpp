// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Trend memory: the resident size that a day of samples at 1 s (86,400) adds
// to the trend's store and plot. A process of its own, so that nothing else
// has grown the heap before.
#include "support/RealTimeConsole.h"
#include "support/Figures.h"
#include "support/ProcessStatus.h"
#include "console/TrendChart.h"
#include "console/TrendStore.h"

#include <QApplication>

#include <cstdint>

namespace {

constexpr std::int64_t kDay = 86'400;
// The plot is redrawn this often while the day is added, and at the end.
constexpr std::int64_t kRedrawEvery = 600;

double MiB(std::int64_t kilobytes) {
    return static_cast<double>(kilobytes) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    ProgramApplication app(argc, argv);
    TrendStore store;
    TrendChart chart;
    chart.resize(760, 360);
    chart.show();
    chart.redraw(store);
    chart.viewport()->repaint();
    QApplication::processEvents();
    const std::int64_t before = ProcessStatusField("VmRSS");

    for (std::int64_t i = 0; i < kDay; ++i) {
        TrendSample sample;
        sample.timeMs = 1'797'148'800'000 + i * 1000;
        for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
            sample.tenths[c] = static_cast<std::int16_t>(200 + (i / 60 + 17 * c) % 50);
        }
        sample.valid = 0x0F;
        store.add(sample);
        if (i % kRedrawEvery == 0) {
            chart.redraw(store);
            chart.viewport()->repaint();
            QApplication::processEvents();
        }
    }
    chart.setShowAll(true);
    chart.redraw(store);
    chart.viewport()->repaint();
    QApplication::processEvents();
    const std::int64_t after = ProcessStatusField("VmRSS");

    PrintFigure("trend_memory_samples", static_cast<double>(store.size()), "samples", 0);
    PrintFigure("trend_memory_store", static_cast<double>(store.capacityBytes()) / 1048576.0, "MiB",
                2);
    PrintFigure("trend_memory_growth", MiB(after - before), "MiB", 2);
    PrintFigure("trend_memory_rss", MiB(after), "MiB", 1);
    PrintFigure("trend_memory_points_drawn", static_cast<double>(chart.pointsDrawn()), "points", 0);
    return 0;
}
