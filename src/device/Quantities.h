// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The device library: everything the console, tmctl and the trend window know of
// the four-channel temperature transmitter, without Qt.
//
//   Quantities.h  one table of the module's quantities (this file): key, first
//                 register, channels, kind, list, write range; the lists, the
//                 restart register and code.
//   Requests.h    reads, and request frames built from the table (CRC included).
//   Reading.h     typed readings from register values (DecodeRegisters).
//   Readings.h    typed readings from a whole reply frame (DecodeReply).
//   ValueChecks.h checks of values against the table: ranges, list look-ups.
//
// With the frame codec (modbus/FrameCodec.h) they make the target device, which
// uses no Qt: tmctl links it as well as the console.
//
// Channels are numbered from 1, as on the module's labels.
namespace device {

enum class Quantity : std::uint8_t {
    Temperature,
    Offset,
    StationAddress,
    BaudRate,
    StopBits,
    Parity,
    RandomId,
};

enum class Kind : std::uint8_t {
    // Signed tenths of a degree Celsius; -2048 (F8 00) marks a channel in error.
    TemperatureTenths,
    // Signed tenths of a degree Celsius; the error mark does not apply.
    OffsetTenths,
    // Unsigned 16-bit: FF FF is 65535.
    Unsigned,
    // Index into the quantity's list, carried in the register's low byte.
    ListIndex,
};

struct ListEntry {
    // As the module's documentation and the console's lists write it.
    std::string_view text;
    // False where the module offers a setting at which this program cannot open a
    // PC line: 43000 is no standard rate at all, and 56000 has no termios speed
    // (Linux) nor a code in the serial library's table.
    bool pcLine = true;
};

inline constexpr ListEntry kBaudRates[] = {
    {"300"},   {"600"},   {"1200"},         {"2400"},         {"4800"},  {"9600"},
    {"19200"}, {"38400"}, {"43000", false}, {"56000", false}, {"57600"}, {"115200"}};
inline constexpr ListEntry kStopBits[] = {{"1.0"}, {"1.5"}, {"2.0"}};
inline constexpr ListEntry kParities[] = {{"NONE"}, {"ODD"}, {"EVEN"}};

constexpr std::int32_t LastIndex(std::span<const ListEntry> list) {
    return static_cast<std::int32_t>(list.size()) - 1;
}

struct QuantityInfo {
    Quantity key;
    // Short lower-case name, for command lines and test names.
    std::string_view name;
    std::uint16_t firstRegister;
    int channels = 1;
    Kind kind;
    std::span<const ListEntry> list = {};
    bool writable = false;
    // Values that a write may carry, as the module takes them: tenths, number or index.
    std::int32_t min = 0;
    std::int32_t max = 0;
};

// One row per quantity; adding one is a row here, and its control and its
// pending codes in the console.
// clang-format off
inline constexpr QuantityInfo kQuantities[] = {
    {.key = Quantity::Temperature,    .name = "temperature", .firstRegister = 0x0028,
     .channels = 4, .kind = Kind::TemperatureTenths},
    {.key = Quantity::Offset,         .name = "offset",      .firstRegister = 0x01F4,
     .channels = 4, .kind = Kind::OffsetTenths,
     .writable = true, .min = -128, .max = 127},
    {.key = Quantity::StationAddress, .name = "address",     .firstRegister = 0x0001,
     .channels = 1, .kind = Kind::Unsigned,
     .writable = true, .min = 0, .max = 65535},
    {.key = Quantity::BaudRate,       .name = "baud",        .firstRegister = 0x0003,
     .channels = 1, .kind = Kind::ListIndex, .list = kBaudRates,
     .writable = true, .min = 0, .max = LastIndex(kBaudRates)},
    {.key = Quantity::StopBits,       .name = "stopbits",    .firstRegister = 0x0008,
     .channels = 1, .kind = Kind::ListIndex, .list = kStopBits,
     .writable = true, .min = 0, .max = LastIndex(kStopBits)},
    {.key = Quantity::Parity,         .name = "parity",      .firstRegister = 0x0009,
     .channels = 1, .kind = Kind::ListIndex, .list = kParities,
     .writable = true, .min = 0, .max = LastIndex(kParities)},
    {.key = Quantity::RandomId,       .name = "id",          .firstRegister = 0x0021,
     .channels = 1, .kind = Kind::Unsigned},
};
// clang-format on

struct ValueRange {
    std::int32_t min;
    std::int32_t max;
};

// Station addresses that may be written without stranding the module: Modbus's
// unicast stations. The register takes 0..65535, but a module at 0 hears only
// broadcasts, which no station answers, and 248..65535 are beyond what a master
// may address, so a module set there can no longer be read.
inline constexpr ValueRange kUnicastStations{1, 247};

// The row of a quantity; every quantity has one.
const QuantityInfo& Info(Quantity quantity);

// The module restarts, taking any new line settings and station address, when
// 0x5AA5 is written to register 0x0025: an alternating pattern that a stray or
// mistyped write is unlikely to produce.
inline constexpr std::uint16_t kRestartRegister = 0x0025;
inline constexpr std::uint16_t kRestartCode = 0x5AA5;

// A temperature register holding this (F8 00) means the channel's sensor is
// broken or missing.
inline constexpr std::int16_t kTemperatureError = -2048;

} // namespace device
