// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Reading.h"
#include "device/Requests.h"
#include "modbus/ByteArray.h"

#include <cstdint>
#include <optional>
#include <vector>

// Reply frames into typed readings (register values alone: Reading.h).
namespace device {

struct ReplyDecode {
    // The CRC holds over the whole reply (at least three bytes): the console logs it.
    bool framed = false;
    // The module refused the request: function code with bit 7 set, then the
    // exception code (01 83 02 + CRC: 2, illegal data address). No readings then.
    std::optional<std::uint8_t> exception;
    // Only registers that the reply carries as data: up to its byte count (byte
    // 2) and never into the CRC. A short reply gives fewer readings than asked.
    std::vector<Reading> readings;
};

// A reply to read taken on trust as to station, function and byte count, as the
// console does: 01 03 02 00 FD 79 C5 to a read of temperature 1 is 25.3.
ReplyDecode DecodeReply(const Read& read, const ByteArray& reply);

// The frame test and the exception mark alone, for a reply that nothing is read
// from (a write's): no readings, but a sound reply is still framed.
ReplyDecode DecodeFrame(const ByteArray& reply);

} // namespace device
