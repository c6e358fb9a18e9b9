#pragma once

#include "platform/ByteArray.h"

#include <QString>

#include <cstdint>
#include <vector>

// Byte-level rules of a Modbus RTU frame. Stateless: one implementation for
// the console and the scanner.

// CRC-16/MODBUS (reflected 0xA001, start 0xFFFF) over the first Nums bytes of
// Data (no more than it holds). Low byte first on the line: 01 03 00 28 00 01
// gives crcL 04, crcH 02. Nums <= 0 gives FF FF.
void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH);

// True when the last two of the first Nums bytes are the CRC of the ones before.
// Fewer than 3 bytes, or Nums beyond Data, is never a frame.
bool CheckCRC(const ByteArray& Data, int Nums);

// "01 0A FF": two upper-case digits a byte, single spaces; empty for no bytes.
QString GetHEXString(const ByteArray& bData);

// Frame text to bytes: outer spaces ignored, tokens of one or two hex digits of
// either case. Any other text (empty, an empty or non-hex token, a value over FF)
// gives an empty array, which callers take as failure.
ByteArray GetByteArrForHexString(const QString& inHexString, const QString& Delimiter);

// "300,600" -> {300, 600}; spaces around a number allowed. A piece that is not a
// decimal 32-bit number gives an empty array, which callers take as failure.
std::vector<std::int32_t> initArr_Long(const QString& sArr);

// The frame text's bytes with their CRC appended; empty when the text is not frame text.
ByteArray FrameWithCrc(const QString& frameText);

// body with its CRC appended, low byte first: 01 03 00 28 00 01 gains 04 02.
ByteArray AppendCrc(ByteArray body);
