// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace device {

// How long `characters` take on the line at `baud` bit/s, each of
// `bitsPerCharacter` bits (start, data, parity, stop: 8N1 is 10, 8E1 11),
// rounded up to the millisecond. 23 characters at 9600, 8N1: 230 bits =
// 23.96 ms -> 24 ms. A rate or width below 1 counts as 1, so a bad line
// setting gives a long time, never a division by zero.
constexpr std::chrono::milliseconds LineTime(std::int64_t characters, int bitsPerCharacter,
                                             int baud) {
    const std::int64_t bits = characters * std::max(bitsPerCharacter, 1);
    const std::int64_t rate = std::max(baud, 1);
    return std::chrono::milliseconds{(bits * 1000 + rate - 1) / rate};
}

static_assert(LineTime(23, 10, 9600) == std::chrono::milliseconds{24});

} // namespace device
