// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Quantities.h"

#include <cstdint>
#include <span>
#include <vector>

// Register values into typed readings, without Qt: what a Modbus library hands
// over is decoded here by programs that keep Qt out of their process (tmctl).
namespace device {

enum class Status : std::uint8_t {
    Value,
    // A temperature register holding -2048: the channel is in error, no value.
    ErrorMark,
    // A list index that the quantity's list does not have (12 for the baud rate).
    NotInList,
};

struct Reading {
    Quantity quantity;
    int channel;
    // The register as the module sent it.
    std::uint16_t raw;
    // Signed tenths for the tenths kinds (F8 01 is -2047), the number for
    // unsigned ones (FF FF is 65535), the index for lists (the low byte alone).
    std::int32_t value;
    Status status;

    // The value in degrees Celsius, for the tenths kinds: 253 is 25.3.
    double degrees() const { return value / 10.0; }

    bool operator==(const Reading&) const = default;
};

Reading DecodeRegister(Quantity quantity, int channel, std::uint16_t raw);

// One reading per value, channels counted up from firstChannel: what a Modbus
// library hands over after a read. Values beyond the quantity's last channel are
// left out.
std::vector<Reading> DecodeRegisters(Quantity quantity, int firstChannel,
                                     std::span<const std::uint16_t> values);

} // namespace device
