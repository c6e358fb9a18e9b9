// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/Frame.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace modulesim {

// Faults the module can inject into its replies.
enum class Fault {
    None,
    Silent, // never answers
    BadCrc, // the last CRC byte is inverted
    Split,  // the reply goes out in two bursts kSplitGap apart
    Stray,  // one kStrayByte goes out kStrayLead before each reply
};

inline constexpr std::chrono::milliseconds kSplitGap{60};
inline constexpr std::chrono::milliseconds kStrayLead{500};
inline constexpr std::uint8_t kStrayByte = 0xFF; // what an idle line's noise looks like

std::optional<Fault> faultFromName(std::string_view name);
std::string_view faultName(Fault fault);

// Time to carry `bytes` bytes at `baud`, ten bits a byte, rounded up to the microsecond.
std::chrono::microseconds transmissionTime(std::size_t bytes, int baud);

// Silence after which a fragment counts as stale: 3.5 character times, but never less
// than kMinSilenceGap, because on a pseudo-terminal pauses inside a frame come from
// scheduling rather than from the line.
inline constexpr std::chrono::milliseconds kMinSilenceGap{20};
std::chrono::microseconds silenceGap(int baud);

struct Burst {
    std::chrono::microseconds at; // after the request was received
    Bytes bytes;
    bool endsFrame; // the bytes since the previous frame's end make one frame to log
    bool operator==(const Burst&) const = default;
};

// When and what to write for `reply`: first the time the request and the reply take on
// the line at `baud`, then the bytes as `fault` shapes them. Empty when silent.
std::vector<Burst> planReply(const Bytes& reply, std::size_t requestLength, int baud, Fault fault);

} // namespace modulesim
