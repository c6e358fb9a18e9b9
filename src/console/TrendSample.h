// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// One sample of the four channels, as the trend keeps it: 24 bytes, so that a
// day at one sample a second stays near 2 MB.
struct TrendSample {
    static constexpr std::size_t kChannels = 4;

    // Local wall-clock time of the request, milliseconds since the epoch.
    std::int64_t timeMs = 0;
    // The module's raw readings in tenths of a degree: 253 is 25.3 ℃.
    std::array<std::int16_t, kChannels> tenths{};
    // Bit i set: channel i was read and is not in error. A failed read clears all.
    std::uint8_t valid = 0;

    bool hasValue(std::size_t channel) const { return (valid >> channel) & 1U; }
    std::optional<std::int16_t> value(std::size_t channel) const {
        if (!hasValue(channel)) {
            return std::nullopt;
        }
        return tenths[channel];
    }
};
