// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl read temps through loopback Modbus TCP, paired run for run with mbpoll's Modbus
// TCP client reading the same four registers from the same virtual module's gateway
// face: from the spawn to the reaped exit.
#include "modulesim/GatewayAddress.h"
#include "paired_reads.h"
#include "support/Figures.h"
#include "support/ModbusLine.h"
#include "support/Process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Reader;

std::vector<Reader> Readers(const modulesim::GatewayAddress& face, int baud) {
    return {
        // Both wait up to a second for the reply, so that a busy machine slows a run
        // rather than failing it; an answered read never waits for its time-out.
        {"tmctl",
         {TMCTL_PROGRAM, "--port", face.name(), "--baud", std::to_string(baud),
          "--timeout", "1000", "read", "temps"},
         "25.3"},
        // Holding registers from 1-based reference 41: 0x0028..0x002B, unit id 1.
        {"mbpoll",
         {"mbpoll", "-m", "tcp", "-a", "1", "-t", "4", "-r", "41", "-c", "4", "-o", "1", "-1",
          face.host, "-p", std::to_string(face.port)},
         "253"},
    };
}

// The median wall time per reader, or false when any run failed.
bool Measure(int baud, const ScratchDir&) {
    modulesim::SimulatorOptions options = ModuleAt(baud);
    options.listen = {modulesim::GatewayAddress{modulesim::GatewayFraming::ModbusTcp, "127.0.0.1", 0}};
    modulesim::ModuleSimulator module(options);
    if (!module.start({})) {
        std::fprintf(stderr, "module: %s\n", module.lastError().c_str());
        return false;
    }
    const std::vector<Reader> readers = Readers(module.listening().at(0), baud);
    return bench::MeasurePairs(readers, baud, "_tcp_read_temps_" + std::to_string(baud));
}

} // namespace

int main() {
    return MeasureAtEachRate(Measure);
}
