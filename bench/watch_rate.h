// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// tmctl watch with no pause between samples against a virtual module answering at
// `baud`: samples per second from the stamps in its CSV file, beside the line's own
// limit for reading the four temperatures (request and reply plus the silent
// intervals). Shared by the runs on a pseudo-terminal and through a gateway face.
#include "modulesim/ReplySchedule.h"
#include "support/Figures.h"
#include "support/ModbusLine.h"
#include "support/Process.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::chrono::seconds kWatchFor{3}; // at the line's limit
inline constexpr std::chrono::seconds kWatchGiveUp{60};
inline constexpr std::size_t kReadTemperaturesRequest = 8;
inline constexpr std::size_t kReadTemperaturesReply = 13; // address, function, count, 8, CRC

// Milliseconds since midnight from "2026-12-13T16:30:00.200+01:00".
inline std::optional<double> MillisecondsOfDay(const std::string& stamp) {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int millis = 0;
    const auto t = stamp.find('T');
    if (t == std::string::npos || std::sscanf(stamp.c_str() + t + 1, "%d:%d:%d.%d", &hours,
                                              &minutes, &seconds, &millis) != 4) {
        return std::nullopt;
    }
    return ((hours * 60.0 + minutes) * 60.0 + seconds) * 1000.0 + millis;
}

struct Samples {
    std::vector<double> stamps; // milliseconds of day, in order
    int failed = 0;             // rows with an empty cell
};

inline Samples ReadCsv(const std::string& path) {
    Samples samples;
    std::ifstream file(path);
    std::string row;
    std::getline(file, row); // the header
    while (std::getline(file, row)) {
        const auto stamp = MillisecondsOfDay(row.substr(0, row.find(',')));
        if (!stamp) {
            continue;
        }
        if (!samples.stamps.empty() && *stamp < samples.stamps.back()) {
            samples.stamps.push_back(*stamp + 24 * 3600 * 1000.0); // past midnight
        } else {
            samples.stamps.push_back(*stamp);
        }
        if (row.find(",,") != std::string::npos || row.back() == ',') {
            ++samples.failed;
        }
    }
    return samples;
}

// Watches through `port` into `csv` and prints the figures under `name`; false when
// the run failed.
inline bool MeasureWatch(const std::string& port, int baud, const std::string& csv,
                         const std::string& name) {
    const auto onLine = TransactionOnLine(kReadTemperaturesRequest, kReadTemperaturesReply, baud);
    const double limit = 1000.0 / onLine.count();
    const auto count = static_cast<int>(limit * kWatchFor.count());
    const ProcessRun run =
        RunProcess({TMCTL_PROGRAM, "--port", port, "--baud", std::to_string(baud), "watch",
                    "--interval", "0", "--count", std::to_string(count), "--output", csv},
                   kWatchGiveUp);
    const Samples samples = ReadCsv(csv);
    if (run.status != 0 || samples.stamps.size() != static_cast<std::size_t>(count)) {
        std::fprintf(stderr, "%s: exit %d, %zu of %d samples\n%s", name.c_str(), run.status,
                     samples.stamps.size(), count, run.errors.c_str());
        return false;
    }
    // Between the first and the last stamp: the process's start and end left out.
    const double perSecond =
        (count - 1) * 1000.0 / (samples.stamps.back() - samples.stamps.front());
    PrintFigure(name + "_samples", perSecond, "per_s");
    PrintFigure(name + "_line_limit", limit, "per_s");
    PrintFigure(name + "_ratio", perSecond / limit, "x", 3);
    // The virtual module answers once request and reply could have crossed the line,
    // holding no silent interval: a master may beat the line's limit against it.
    const auto moduleAnswers =
        modulesim::transmissionTime(kReadTemperaturesRequest + kReadTemperaturesReply, baud);
    PrintFigure(name + "_virtual_module_limit", 1e6 / static_cast<double>(moduleAnswers.count()),
                "per_s");
    PrintFigure(name + "_failed", samples.failed, "samples", 0);
    return true;
}

} // namespace bench
