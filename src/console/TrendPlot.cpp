// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendPlot.h"

#include "console/TrendStore.h"

#include <algorithm>
#include <optional>

namespace TrendPlot {

namespace {

QPointF Point(const TrendSample& sample, std::int16_t tenths) {
    return {static_cast<double>(sample.timeMs), tenths / 10.0};
}

class RunBuilder {
public:
    void add(QPointF point) { current_.append(point); }
    void breakRun() {
        if (!current_.isEmpty()) {
            runs_.push_back(std::move(current_));
            current_ = {};
        }
    }
    std::vector<QList<QPointF>> finish() {
        breakRun();
        return std::move(runs_);
    }

private:
    std::vector<QList<QPointF>> runs_;
    QList<QPointF> current_;
};

} // namespace

namespace {

// Lowest and highest value of a channel over samples [begin, end), and whether
// one of them had no value: whole blocks from their summaries, the rest read.
struct Extent {
    std::optional<std::size_t> low;
    std::optional<std::size_t> high;
    bool gap = false;
};

void Widen(Extent& extent, const std::vector<TrendSample>& samples, std::size_t channel,
           std::size_t index) {
    const std::int16_t value = samples[index].tenths[channel];
    if (!extent.low || value < samples[*extent.low].tenths[channel]) {
        extent.low = index;
    }
    if (!extent.high || value > samples[*extent.high].tenths[channel]) {
        extent.high = index;
    }
}

Extent ExtentOf(const TrendStore& store, std::size_t channel, std::size_t begin, std::size_t end) {
    constexpr std::size_t kBlock = TrendStore::kBlockSamples;
    const auto& samples = store.samples();
    const auto& blocks = store.blocks(channel);
    Extent extent;
    std::size_t i = begin;
    while (i < end) {
        const std::size_t blockEnd = std::min((i / kBlock + 1) * kBlock, samples.size());
        if (i % kBlock == 0 && blockEnd <= end) {
            const TrendStore::Block& block = blocks[i / kBlock];
            extent.gap = extent.gap || block.gap;
            if (block.valued) {
                Widen(extent, samples, channel, block.low);
                Widen(extent, samples, channel, block.high);
            }
            i = blockEnd;
            continue;
        }
        if (samples[i].hasValue(channel)) {
            Widen(extent, samples, channel, i);
        } else {
            extent.gap = true;
        }
        ++i;
    }
    return extent;
}

} // namespace

std::vector<QList<QPointF>> Runs(const TrendStore& store, std::size_t channel, View view,
                                 std::size_t maxPoints) {
    const auto& samples = store.samples();
    const std::size_t first = store.firstAtOrAfter(view.fromMs);
    const std::size_t end = store.firstAtOrAfter(view.toMs + 1);
    RunBuilder runs;
    if (first >= end) {
        return runs.finish();
    }
    const std::size_t count = end - first;
    if (count <= maxPoints) {
        for (std::size_t i = first; i < end; ++i) {
            if (const auto value = samples[i].value(channel)) {
                runs.add(Point(samples[i], *value));
            } else {
                runs.breakRun();
            }
        }
        return runs.finish();
    }
    // Two points a bucket. Buckets of whole blocks, where they are that
    // large, start on block bounds so that their summaries serve.
    const std::size_t buckets = std::max<std::size_t>(maxPoints / 2, 1);
    std::size_t perBucket = (count + buckets - 1) / buckets;
    constexpr std::size_t kBlock = TrendStore::kBlockSamples;
    if (perBucket >= kBlock) {
        perBucket = (perBucket + kBlock - 1) / kBlock * kBlock;
    }
    for (std::size_t begin = first; begin < end;) {
        const std::size_t stop = std::min((begin / perBucket + 1) * perBucket, end);
        const Extent extent = ExtentOf(store, channel, begin, stop);
        if (extent.low) {
            const std::size_t a = std::min(*extent.low, *extent.high);
            const std::size_t b = std::max(*extent.low, *extent.high);
            runs.add(Point(samples[a], samples[a].tenths[channel]));
            if (b != a) {
                runs.add(Point(samples[b], samples[b].tenths[channel]));
            }
        }
        if (extent.gap) {
            runs.breakRun();
        }
        begin = stop;
    }
    return runs.finish();
}

View TimeRange(const TrendStore& store, bool all, std::int64_t spanMs, std::int64_t minSpanMs) {
    if (store.empty()) {
        return {};
    }
    const std::int64_t last = store.samples().back().timeMs;
    const std::int64_t first = store.samples().front().timeMs;
    std::int64_t from = all ? first : std::max(first, last - spanMs);
    from = std::min(from, last - minSpanMs);
    return {from, last};
}

} // namespace TrendPlot
