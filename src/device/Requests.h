// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Quantities.h"
#include "modbus/ByteArray.h"

#include <cstdint>
#include <optional>
#include <span>

// Request frames of the module, from the quantity table, CRC included (low byte
// first). Station 1, temperature of channel 1: 01 03 00 28 00 01 04 02.
namespace device {

// Function codes: read holding registers, write one register, write several.
inline constexpr std::uint8_t kReadRegisters = 0x03;
inline constexpr std::uint8_t kWriteRegister = 0x06;
inline constexpr std::uint8_t kWriteRegisters = 0x10;

// Station 0 is the broadcast address, which every module answers; requests go to
// a one-byte station.
inline constexpr std::uint8_t kBroadcastStation = 0;

// A read of one channel, or of every channel of a quantity in one request.
struct Read {
    Quantity quantity;
    int firstChannel = 1;
    int count = 1;

    bool operator==(const Read&) const = default;
};

// None when the quantity has no such channel.
std::optional<Read> ReadOne(Quantity quantity, int channel);
Read ReadAll(Quantity quantity);

// Register of a channel: offset of channel 3 is 0x01F6. The channel must exist.
std::uint16_t RegisterOf(Quantity quantity, int channel);

ByteArray ReadFrame(std::uint8_t station, const Read& read);

// Function 0x06 with the register's value (two's complement for signed kinds);
// none when the quantity is not written or has no such channel. The value is
// not checked against the module's range: see ValueChecks.h.
std::optional<ByteArray> WriteFrame(std::uint8_t station, Quantity quantity, int channel,
                                    std::uint16_t value);

// Function 0x10 over every channel, channel 1 first: offsets 1, -1, 0, 12.7 of
// station 1 are 01 10 01 F4 00 04 08 00 0A FF F6 00 00 00 7F + CRC. None unless the
// quantity is written and has more than one channel, and one value per channel.
std::optional<ByteArray> WriteAllFrame(std::uint8_t station, Quantity quantity,
                                       std::span<const std::uint16_t> values);

// The restart code written to the restart register: station 1 gives 01 06 00 25 5A A5 + CRC.
ByteArray RestartFrame(std::uint8_t station);

// The probe with which the console's auto-find and tmctl's find look for a
// module: a broadcast read of registers 0x0000 to 0x0004. The console decodes
// none of them; tmctl takes the station address from them.
inline constexpr std::uint16_t kProbeFirstRegister = 0x0000;
inline constexpr int kProbeRegisters = 5;

// The probe without its CRC, for a Modbus library that appends its own:
// 00 03 00 00 00 05.
ByteArray ProbeRequest();
// The probe as it goes on the line: 00 03 00 00 00 05 84 18.
ByteArray ProbeFrame();

} // namespace device
