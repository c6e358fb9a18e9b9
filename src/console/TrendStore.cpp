#include "console/TrendStore.h"

#include <algorithm>

void TrendStore::add(const TrendSample& sample) {
    samples_.push_back(sample);
    for (std::size_t channel = 0; channel < TrendSample::kChannels; ++channel) {
        const auto value = sample.value(channel);
        if (!value) {
            continue;
        }
        Extremes& e = extremes_[channel];
        e.min = e.seen ? std::min(e.min, *value) : *value;
        e.max = e.seen ? std::max(e.max, *value) : *value;
        e.seen = true;
    }
}

void TrendStore::clear() {
    samples_.clear();
    extremes_ = {};
}

std::optional<std::int16_t> TrendStore::minimum(std::size_t channel) const {
    const Extremes& e = extremes_.at(channel);
    return e.seen ? std::optional<std::int16_t>(e.min) : std::nullopt;
}

std::optional<std::int16_t> TrendStore::maximum(std::size_t channel) const {
    const Extremes& e = extremes_.at(channel);
    return e.seen ? std::optional<std::int16_t>(e.max) : std::nullopt;
}

std::size_t TrendStore::firstAtOrAfter(std::int64_t timeMs) const {
    const auto it = std::lower_bound(
        samples_.begin(), samples_.end(), timeMs,
        [](const TrendSample& sample, std::int64_t t) { return sample.timeMs < t; });
    return static_cast<std::size_t>(it - samples_.begin());
}
