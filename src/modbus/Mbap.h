// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Modbus TCP's framing beside RTU's: a gateway carries the same PDU behind a
// 7-byte MBAP header (transaction id, protocol id 0, length, unit id) where RTU
// has its address in front and the CRC behind. 01 03 00 28 00 01 04 02 in RTU is
// 00 07 00 00 00 06 01 03 00 28 00 01 as transaction 7: the length (6) counts the
// unit id and the PDU; the CRC goes, since TCP checks the bytes itself.

constexpr std::size_t kMbapHeaderBytes = 7;
// Unit id and the longest PDU (253 bytes): an ADU is at most 260 bytes.
constexpr std::uint16_t kMbapMaxLength = 254;

// How a byte stream from a TCP peer starts.
struct MbapCut {
    enum class Kind {
        Incomplete, // fewer bytes than the header announces (or no header yet)
        Complete,   // the first `bytes` bytes are one ADU
        Garbage,    // a header no ADU has: protocol id not 0, length 0, 1 or past 254
    };
    Kind kind = Kind::Incomplete;
    std::size_t bytes = 0;
};
MbapCut CutMbap(std::span<const std::uint8_t> stream);

// An RTU frame (address, PDU, CRC) as an ADU of the given transaction; nullopt
// for fewer than 4 bytes or a PDU too long for an ADU. The CRC is not checked.
std::optional<ByteArray> RtuToMbap(std::span<const std::uint8_t> rtuFrame,
                                   std::uint16_t transaction);

// A complete ADU (as CutMbap gives) as an RTU frame with its CRC made afresh.
ByteArray MbapToRtu(std::span<const std::uint8_t> adu);

// The transaction id of an ADU of at least two bytes.
std::uint16_t MbapTransaction(std::span<const std::uint8_t> adu);
