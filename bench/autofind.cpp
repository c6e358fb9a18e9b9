// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Auto-find: a whole scan through the real window, auto-find command, serial
// layer and timers, each beside the sum of the waits that the scanner's design
// prescribes for it.
#include "support/RealTimeConsole.h"
#include "support/ConsoleAutoFind.h"
#include "support/Figures.h"
#include "serial/Global.h"

#include <chrono>
#include <vector>

namespace {

using Millis = std::chrono::duration<double, std::milli>;

constexpr int kRuns = 3;

} // namespace

int main(int argc, char** argv) {
    ProgramApplication app(argc, argv);
    Global::InitParamTables();

    const Scenario scenarios[] = {
        {"autofind_no_ports", Line::Unmapped},
        {"autofind_open_port_no_module", Line::Silent},
        {"autofind_module_9600", Line::Module, 9600},
        {"autofind_module_115200", Line::Module, 115200},
    };
    bool complete = true;
    for (const Scenario& scenario : scenarios) {
        std::vector<double> samples;
        for (int run = 0; run < kRuns; ++run) {
            if (const auto ms = ScanOnce(scenario)) {
                samples.push_back(*ms);
            }
        }
        if (samples.empty()) {
            complete = false;
            continue;
        }
        const double designed =
            Millis(DesignedScan(scenario.line != Line::Unmapped, scenario.moduleRate)).count();
        const double median = Median(samples);
        PrintFigure(scenario.name + "_median", median, "ms");
        PrintFigure(scenario.name + "_designed", designed, "ms");
        PrintFigure(scenario.name + "_ratio", median / designed, "x", 3);
    }
    return complete ? 0 : 1;
}
