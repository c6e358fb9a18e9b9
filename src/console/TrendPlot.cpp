#include "console/TrendPlot.h"

#include "console/TrendStore.h"

#include <algorithm>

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
    // Two points a bucket: a bucket holds ceil(count / (maxPoints / 2)) samples.
    const std::size_t buckets = std::max<std::size_t>(maxPoints / 2, 1);
    const std::size_t perBucket = count <= maxPoints ? 1 : (count + buckets - 1) / buckets;

    for (std::size_t begin = first; begin < end; begin += perBucket) {
        const std::size_t stop = std::min(begin + perBucket, end);
        std::size_t low = stop;
        std::size_t high = stop;
        bool gap = false;
        for (std::size_t i = begin; i < stop; ++i) {
            const auto value = samples[i].value(channel);
            if (!value) {
                gap = true;
                continue;
            }
            if (low == stop || *value < *samples[low].value(channel)) {
                low = i;
            }
            if (high == stop || *value > *samples[high].value(channel)) {
                high = i;
            }
        }
        if (perBucket == 1 && gap) {
            runs.breakRun();
            continue;
        }
        if (low != stop) {
            const std::size_t a = std::min(low, high);
            const std::size_t b = std::max(low, high);
            runs.add(Point(samples[a], *samples[a].value(channel)));
            if (b != a) {
                runs.add(Point(samples[b], *samples[b].value(channel)));
            }
        }
        if (gap) {
            runs.breakRun();
        }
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
