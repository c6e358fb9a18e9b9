// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The apply file reader: any bytes give settings within the module's ranges or a
// refusal, never a crash, a hang or an out-of-range value let through.
#include "cli/Exit.h"
#include "link/Line.h"
#include "link/Module.h"
#include "cli/Settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cli::Settings settings;
    try {
        settings = cli::parseSettings(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const cli::Failure& failure) {
        if (failure.exit() != cli::Exit::Usage) {
            std::abort();
        }
        return 0;
    }
    const bool stationOk =
        !settings.stationAddress || (*settings.stationAddress >= cli::kFirstStation &&
                                     *settings.stationAddress <= cli::kLastStation);
    const bool baudOk = !settings.baud || cli::pcCanRun(*settings.baud);
    const bool stopOk = !settings.stopBits || *settings.stopBits == 1 || *settings.stopBits == 2;
    bool offsetsOk = true;
    if (settings.offsets) {
        for (const int tenths : *settings.offsets) {
            offsetsOk =
                offsetsOk && tenths >= cli::offsetMinTenths() && tenths <= cli::offsetMaxTenths();
        }
    }
    if (!stationOk || !baudOk || !stopOk || !offsetsOk) {
        std::abort();
    }
    return 0;
}
