// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl watch with no pause between samples against the virtual module on a
// pseudo-terminal, at each rate, beside the line's limit.
#include "watch_rate.h"

namespace {

bool Measure(int baud, const ScratchDir& dir) {
    const std::string link = dir.path("ttyMODULE");
    modulesim::ModuleSimulator module(ModuleAt(baud));
    if (!module.start(link)) {
        std::fprintf(stderr, "module: %s\n", module.lastError().c_str());
        return false;
    }
    return bench::MeasureWatch(link, baud, dir.path("watch-" + std::to_string(baud) + ".csv"),
                               "tmctl_watch_" + std::to_string(baud));
}

} // namespace

int main() {
    return MeasureAtEachRate(Measure);
}
