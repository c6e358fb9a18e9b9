// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl read temps as a whole process, paired run for run with mbpoll reading the same
// four registers from the same virtual module: from the spawn to the reaped exit.
#include "paired_reads.h"
#include "support/Figures.h"
#include "support/ModbusLine.h"
#include "support/Process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Reader;

std::vector<Reader> Readers(const std::string& link, int baud) {
    const std::string rate = std::to_string(baud);
    return {
        // Both wait up to a second for the reply, so that a busy machine slows a run
        // rather than failing it; an answered read never waits for its time-out.
        {"tmctl",
         {TMCTL_PROGRAM, "--port", link, "--baud", rate, "--timeout", "1000", "read", "temps"},
         "25.3"},
        // Holding registers from 1-based reference 41: 0x0028..0x002B.
        {"mbpoll",
         {"mbpoll", "-m", "rtu", "-a", "1",  "-b", rate, "-P", "none", "-s", "1",
          "-t",     "4",  "-r",  "41", "-c", "4",  "-o", "1",  "-1",   link},
         "253"},
    };
}

// The median wall time per reader, or false when any run failed.
bool Measure(int baud, const ScratchDir& dir) {
    const std::string link = dir.path("ttyMODULE");
    modulesim::ModuleSimulator module(ModuleAt(baud));
    if (!module.start(link)) {
        std::fprintf(stderr, "module: %s\n", module.lastError().c_str());
        return false;
    }
    const std::vector<Reader> readers = Readers(link, baud);
    return bench::MeasurePairs(readers, baud, "_read_temps_" + std::to_string(baud));
}

} // namespace

int main() {
    return MeasureAtEachRate(Measure);
}
