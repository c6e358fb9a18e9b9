#pragma once

#include "cli/Line.h"
#include "cli/ModbusLink.h"
#include "device/Quantities.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace cli {

inline constexpr int kChannels = 4;

// The stations a module may take; 0 is the broadcast address.
inline constexpr int kFirstStation = 1;
inline constexpr int kLastStation = 247;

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

// One module at one station on a link: its registers as typed values.
class Module {
public:
    Module(ModbusLink& link, int station) : link_(link), station_(station) {}

    int station() const { return station_; }

    Temperatures temperatures();
    Offsets offsets();
    int stationAddress();
    ModuleLine line();
    int id();

    void writeOffset(int channel, int tenths); // channel 0..3
    void writeOffsets(const Offsets& tenths);
    void writeStationAddress(int address);
    void writeBaud(int baud);
    void writeStopBits(int stopBits);
    void writeParity(Parity parity);
    void restart();

private:
    std::uint16_t readOne(device::Quantity quantity);

    ModbusLink& link_;
    int station_;
};

} // namespace cli
