#pragma once

#include "cli/Line.h"
#include "cli/Module.h"
#include "cli/Value.h"

#include <optional>
#include <string>

namespace cli {

// The settings that dump writes and apply reads; apply writes what a file holds.
struct Settings {
    std::optional<int> stationAddress;
    std::optional<int> baud;
    std::optional<int> stopBits; // 1 or 2: what a PC line can run
    std::optional<Parity> parity;
    std::optional<Offsets> offsets;
    std::optional<int> id; // read-only: a dump carries it, apply never writes it
};

// Checks every key and value of a dump before anything is written; throws Failure
// (Usage) naming the key. Keys: station_address, baud, stop_bits, parity, offsets_c, id.
Settings parseSettings(const std::string& json);

// A module's settings as dump prints them, in the keys parseSettings reads.
Record settingsRecord(int stationAddress, const ModuleLine& line, const Offsets& offsets, int id);

} // namespace cli
