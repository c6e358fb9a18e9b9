// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Links.h"
#include "cli/Value.h"

#include <functional>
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

// The station address apply leaves the module with. A dump's station_address is
// written only to the module the dump came from (its id: a restore) or when asked
// (--with-address), so that cloning one module's settings onto another never puts
// two modules at one address; otherwise the module keeps its own and `note` says
// why. `moduleId` is read only when the answer turns on it.
struct AddressChoice {
    int address = 0;
    std::optional<std::string> note;
};
AddressChoice applyAddress(const Settings& file, int moduleAddress,
                           const std::function<int()>& moduleId, bool withAddress);

// A module's settings as dump prints them, in the keys parseSettings reads.
Record settingsRecord(int stationAddress, const ModuleLine& line, const Offsets& offsets, int id);

} // namespace cli
