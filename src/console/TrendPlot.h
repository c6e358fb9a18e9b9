// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <vector>

class TrendStore;

// What the plot draws of one channel: runs of points (x: milliseconds since
// the epoch, y: degrees) with a break wherever the channel had no value, so a
// gap is never bridged and never drawn as a value. A range holding more
// samples than `maxPoints` is cut into buckets of consecutive samples, each
// drawn as its lowest and highest value, so that drawing costs the same for a
// day of samples as for ten minutes while a spike still shows.
namespace TrendPlot {

struct View {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

std::vector<QList<QPointF>> Runs(const TrendStore& store, std::size_t channel, View view,
                                 std::size_t maxPoints);

// The time range shown: the last `span` of the data (everything when `all`),
// never narrower than `minSpan`, so that one sample still gets an axis.
View TimeRange(const TrendStore& store, bool all, std::int64_t spanMs, std::int64_t minSpanMs);

} // namespace TrendPlot
