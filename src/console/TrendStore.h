// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/TrendSample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The samples of one trend run in time order, with each channel's extremes
// since the last clear kept as samples arrive, so that neither needs a scan.
class TrendStore {
public:
    void add(const TrendSample& sample);
    void clear();

    const std::vector<TrendSample>& samples() const { return samples_; }
    std::size_t size() const { return samples_.size(); }
    bool empty() const { return samples_.empty(); }

    // Tenths, or none while the channel has had no value since the clear.
    std::optional<std::int16_t> minimum(std::size_t channel) const;
    std::optional<std::int16_t> maximum(std::size_t channel) const;

    // First sample at or after timeMs (samples() size when none): a binary
    // search, so a view of the last minutes costs the same for any length.
    std::size_t firstAtOrAfter(std::int64_t timeMs) const;

    // Each run of kBlockSamples samples (the last one filling), summed up per
    // channel as samples arrive, so that a plot of a whole day need not read
    // every sample at every redraw.
    static constexpr std::size_t kBlockSamples = 64;
    struct Block {
        // Indexes of the lowest and highest value, when `valued`.
        std::size_t low = 0;
        std::size_t high = 0;
        bool valued = false;
        // A sample of the block has no value for the channel.
        bool gap = false;
    };
    const std::vector<Block>& blocks(std::size_t channel) const { return blocks_.at(channel); }

    // Heap bytes held, for the memory figure.
    std::size_t capacityBytes() const;

private:
    struct Extremes {
        std::int16_t min = 0;
        std::int16_t max = 0;
        bool seen = false;
    };
    std::vector<TrendSample> samples_;
    std::array<Extremes, TrendSample::kChannels> extremes_{};
    std::array<std::vector<Block>, TrendSample::kChannels> blocks_;
};
