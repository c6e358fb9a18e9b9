#pragma once

#include <QString>

#include <cstdint>

// Frame text of request values.
namespace RequestInput {

// Frame text of one byte, "0A".
QString HexByte(std::uint8_t value);
// Frame text of a 16-bit value, high byte first: 0x5AA5 -> "5A A5".
QString HexWord(std::uint16_t value);

} // namespace RequestInput
