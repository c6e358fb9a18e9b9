// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace modulesim {

using Bytes = std::vector<std::uint8_t>;

// The module keeps its own CRC and hex text, independent of the console's codec, so
// that a fault in the codec cannot be mirrored here and hidden from the tests.

// CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF).
std::uint16_t crc16(std::span<const std::uint8_t> data);

// Appends the CRC of `frame`, low byte first as it travels on the line.
void appendCrc(Bytes& frame);

// True when the frame has at least one byte before its two CRC bytes and they match.
bool hasValidCrc(std::span<const std::uint8_t> frame);

// Upper-case two-digit hex bytes separated by single spaces ("01 03 00 28").
std::string toHex(std::span<const std::uint8_t> bytes);

} // namespace modulesim
