// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/Frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Modbus TCP's ADU as a gateway face reads and writes it: a 7-byte header
// (transaction id, protocol id 0, length, unit id) before the PDU, no CRC. RTU
// 01 03 00 28 00 01 04 02 is 00 07 00 00 00 06 01 03 00 28 00 01 as transaction 7.
// The module's own few lines, as its CRC is: the tools' codec is what it tests.
namespace modulesim {

inline constexpr std::size_t kAduHeaderBytes = 7;

struct AduCut {
    enum class Kind { Incomplete, Complete, Garbage };
    Kind kind = Kind::Incomplete;
    std::size_t bytes = 0;
};
// How a client's stream starts: a whole ADU of `bytes`, not yet one, or bytes no
// ADU starts with (protocol id not 0, a length of 0, 1 or past 254).
AduCut cutAdu(std::span<const std::uint8_t> stream);
std::uint16_t aduTransaction(std::span<const std::uint8_t> adu);
// A whole ADU as the RTU frame the line carries, its CRC made.
Bytes aduToRtu(std::span<const std::uint8_t> adu);
// An RTU frame (CRC included, not checked) as an ADU; nothing for under 4 bytes.
std::optional<Bytes> rtuToAdu(std::span<const std::uint8_t> frame, std::uint16_t transaction);

} // namespace modulesim
