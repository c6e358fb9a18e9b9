// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Byte-level rules of a Modbus RTU frame. Stateless, and plain C++: one
// implementation for the console, the scanner and tmctl, which loads no Qt.
// Frame text is ASCII; other text passes through as UTF-8.

// CRC-16/MODBUS (reflected 0xA001, start 0xFFFF) over the first Nums bytes of
// Data (no more than it holds). Low byte first on the line: 01 03 00 28 00 01
// gives crcL 04, crcH 02. Nums <= 0 gives FF FF.
void GetCRC(std::span<const std::uint8_t> Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH);

// True when the last two of the first Nums bytes are the CRC of the ones before.
// Fewer than 3 bytes, or Nums beyond Data, is never a frame.
bool CheckCRC(std::span<const std::uint8_t> Data, int Nums);

// "01 0A FF": two upper-case digits a byte, single spaces; empty for no bytes.
std::string GetHEXString(std::span<const std::uint8_t> bData);

// Frame text to bytes: outer spaces ignored, tokens of one or two hex digits of
// either case. Any other text (empty, an empty or non-hex token, a value over FF)
// gives an empty array, which callers take as failure.
ByteArray GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter);

// "300,600" -> {300, 600}; white space around a number allowed. A piece that is
// not a decimal 32-bit number gives an empty array, which callers take as failure.
std::vector<std::int32_t> initArr_Long(std::string_view sArr);

// body with its CRC appended, low byte first: 01 03 00 28 00 01 gains 04 02.
ByteArray AppendCrc(ByteArray body);
