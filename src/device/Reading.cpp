// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Reading.h"

namespace device {

Reading DecodeRegister(Quantity quantity, int channel, std::uint16_t raw) {
    const QuantityInfo& info = Info(quantity);
    Reading reading{quantity, channel, raw, raw, Status::Value};
    switch (info.kind) {
    case Kind::TemperatureTenths:
        reading.value = static_cast<std::int16_t>(raw);
        if (reading.value == kTemperatureError) {
            reading.status = Status::ErrorMark;
        }
        break;
    case Kind::OffsetTenths:
        reading.value = static_cast<std::int16_t>(raw);
        break;
    case Kind::Unsigned:
        break;
    case Kind::ListIndex:
        reading.value = raw & 0xFF;
        if (reading.value >= static_cast<std::int32_t>(info.list.size())) {
            reading.status = Status::NotInList;
        }
        break;
    }
    return reading;
}

std::vector<Reading> DecodeRegisters(Quantity quantity, int firstChannel,
                                     std::span<const std::uint16_t> values) {
    std::vector<Reading> readings;
    const int channels = Info(quantity).channels;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int channel = firstChannel + static_cast<int>(i);
        if (channel < 1 || channel > channels) {
            continue;
        }
        readings.push_back(DecodeRegister(quantity, channel, values[i]));
    }
    return readings;
}

} // namespace device
