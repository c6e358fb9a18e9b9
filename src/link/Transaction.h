// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What this tool asks of a station and how the answer must look, whatever carries
// it: request and reply bodies are the station address and the PDU, without the
// RTU CRC or the Modbus TCP header. The one place that knows a reply's length.
namespace links {

ByteArray readRequest(int station, std::uint16_t first, int count);
ByteArray writeRegisterRequest(int station, std::uint16_t address, std::uint16_t value);
ByteArray writeRegistersRequest(int station, std::uint16_t first,
                                std::span<const std::uint16_t> values);

// How many bytes an RTU reply takes, CRC included, from its first bytes; 0 while
// too few have come to say. A read (0x03) gives its byte count in its third byte
// (01 03 02 00 FD + CRC: 7); the echo of a write is 8 bytes; an exception, and
// any function this tool never asks for, is address, function, one byte and the
// CRC (5), as libmodbus cuts it on the serial line.
std::size_t rtuReplyLength(std::span<const std::uint8_t> head);

// A reply body against its request body: the registers read (none for a write),
// the exception code the station answered with, or, for a reply that does not
// fit its request, libmodbus's error number for it (EMBBADSLAVE, EMBBADDATA,
// EMBBADEXC), checked as libmodbus checks a confirmation. A request to the
// broadcast address takes a reply from any station.
struct ReplyCheck {
    std::vector<std::uint16_t> values;
    int exception = 0;
    int error = 0;
};
ReplyCheck checkReply(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

} // namespace links
