// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Quantities.h"
#include "device/Reading.h"
#include "link/Line.h"
#include "link/ModbusLink.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace links {

// The channels of the module's temperatures, from the device table.
inline constexpr int kChannels = [] {
    for (const device::QuantityInfo& row : device::kQuantities) {
        if (row.key == device::Quantity::Temperature) {
            return row.channels;
        }
    }
    return 0;
}();

// The stations this tool talks to and writes: the device table's unicast range.
inline constexpr int kFirstStation = device::kUnicastStations.min;
inline constexpr int kLastStation = device::kUnicastStations.max;

// The offsets the module takes, in tenths (-128..127).
int offsetMinTenths();
int offsetMaxTenths();

// A temperature in tenths, or nothing for a channel in error.
using Temperatures = std::array<std::optional<int>, kChannels>;
using Offsets = std::array<int, kChannels>;

// The module's line settings as its registers hold them; an index outside the
// module's lists reads as nothing.
struct ModuleLine {
    std::optional<int> baud;
    std::optional<std::string> stopBits;
    std::optional<Parity> parity;
    bool operator==(const ModuleLine&) const = default;
};

// One module at one station on a link: its registers as typed values. A read comes
// back with no reply as its result; a write without a reply throws Failure (NoReply),
// except the restart, whose reply a module may not live to send.
class Module {
public:
    Module(ModbusLink& link, int station) : link_(link), station_(station) {}

    int station() const { return station_; }

    Reply<Temperatures> temperatures();
    Reply<Offsets> offsets();
    Reply<int> stationAddress();
    Reply<ModuleLine> line();
    Reply<int> id();

    void writeOffset(int channel, int tenths); // channel 0..3
    void writeOffsets(const Offsets& tenths);
    void writeStationAddress(int address);
    void writeBaud(int baud);
    void writeStopBits(int stopBits);
    void writeParity(Parity parity);
    Reply<Written> restart();

private:
    Reply<device::Reading> readOne(device::Quantity quantity);
    Reply<std::vector<device::Reading>> readAll(device::Quantity quantity);

    ModbusLink& link_;
    int station_;
};

} // namespace links
