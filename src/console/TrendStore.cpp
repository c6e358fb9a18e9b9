// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendStore.h"

#include <algorithm>

void TrendStore::add(const TrendSample& sample) {
    samples_.push_back(sample);
    const std::size_t index = samples_.size() - 1;
    for (std::size_t channel = 0; channel < TrendSample::kChannels; ++channel) {
        std::vector<Block>& blocks = blocks_[channel];
        if (index % kBlockSamples == 0) {
            blocks.emplace_back();
        }
        Block& block = blocks.back();
        const auto value = sample.value(channel);
        if (!value) {
            block.gap = true;
            continue;
        }
        if (!block.valued || *value < *samples_[block.low].value(channel)) {
            block.low = index;
        }
        if (!block.valued || *value > *samples_[block.high].value(channel)) {
            block.high = index;
        }
        block.valued = true;
        Extremes& e = extremes_[channel];
        e.min = e.seen ? std::min(e.min, *value) : *value;
        e.max = e.seen ? std::max(e.max, *value) : *value;
        e.seen = true;
    }
}

void TrendStore::clear() {
    samples_.clear();
    extremes_ = {};
    for (auto& blocks : blocks_) {
        blocks.clear();
    }
}

std::size_t TrendStore::capacityBytes() const {
    std::size_t bytes = samples_.capacity() * sizeof(TrendSample);
    for (const auto& blocks : blocks_) {
        bytes += blocks.capacity() * sizeof(Block);
    }
    return bytes;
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
