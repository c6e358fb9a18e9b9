// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Two programs reading the same registers from the same virtual module, run for run
// from the spawn to the reaped exit: the median of each and their ratio. Shared by
// the runs on a pseudo-terminal and through a gateway face.
#include "support/Figures.h"
#include "support/Process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kPairs = 25;
inline constexpr std::chrono::seconds kReadGiveUp{10};

struct Reader {
    std::string name;
    std::vector<std::string> argv;
    std::string expected; // in the output of a good read: channel 1's 25.3 °C
};

// Prints "<name><suffix>_median" for each and "tmctl_over_mbpoll<suffix>_ratio" (the
// first reader over the second); false when any run failed.
inline bool MeasurePairs(const std::vector<Reader>& readers, int baud, const std::string& suffix) {
    std::vector<std::vector<double>> samples(readers.size());
    // One unmeasured run each first, to load both programs into the page cache.
    for (int run = -1; run < kPairs; ++run) {
        for (std::size_t turn = 0; turn < readers.size(); ++turn) {
            // Who goes first alternates, so neither always follows the other's exit.
            const std::size_t i = (turn + static_cast<std::size_t>(run + 1)) % readers.size();
            const Reader& reader = readers[i];
            const ProcessRun result = RunProcess(reader.argv, kReadGiveUp);
            if (result.status != 0 || result.output.find(reader.expected) == std::string::npos) {
                std::fprintf(stderr, "%s at %d: exit %d\n%s%s", reader.name.c_str(), baud,
                             result.status, result.output.c_str(), result.errors.c_str());
                return false;
            }
            if (run >= 0) {
                samples[i].push_back(result.wall.count());
            }
        }
    }
    for (std::size_t i = 0; i < readers.size(); ++i) {
        PrintFigure(readers[i].name + suffix + "_median", Median(samples[i]), "ms");
    }
    PrintFigure("tmctl_over_mbpoll" + suffix + "_ratio", Median(samples[0]) / Median(samples[1]),
                "x", 3);
    return true;
}

} // namespace bench
