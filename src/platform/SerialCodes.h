// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <cstdint>

// The serial library's line-setting codes. The three sets occupy separate bits
// (data bits 0-1, stop bits 2, parity 3-5), so a line mode is one code of each OR-ed.
namespace serialcodes {

// Baud code = position in this table: 9600 bit/s is code 12.
inline constexpr std::array<std::int32_t, 20> kBaudRates = {
    50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
    4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

inline constexpr std::int16_t kParityNone = 0;
inline constexpr std::int16_t kParityOdd = 8;
inline constexpr std::int16_t kParityEven = 24;
inline constexpr std::int16_t kParityMark = 40;
inline constexpr std::int16_t kParitySpace = 56;
inline constexpr std::int16_t kParityMask = 0x38;

inline constexpr std::int16_t kData5 = 0;
inline constexpr std::int16_t kData6 = 1;
inline constexpr std::int16_t kData7 = 2;
inline constexpr std::int16_t kData8 = 3;
inline constexpr std::int16_t kDataMask = 0x03;

inline constexpr std::int16_t kStop1 = 0;
inline constexpr std::int16_t kStop2 = 4;
inline constexpr std::int16_t kStopMask = 0x04;

inline constexpr int kFlowHardware = 3;
inline constexpr int kFlowSoftware = 12;

} // namespace serialcodes
