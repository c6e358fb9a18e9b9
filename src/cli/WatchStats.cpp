// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/WatchStats.h"

#include "device/Counted.h"

#include "cli/Value.h"

#include <algorithm>
#include <cstdio>

namespace cli {

void WatchStats::fail(int address, const std::string& reason) {
    Station& station = stations_[address];
    ++station.failed;
    ++station.reasons[reason];
}

std::uint64_t WatchStats::read() const {
    std::uint64_t total = 0;
    for (const auto& [address, station] : stations_) {
        total += station.read;
    }
    return total;
}

void WatchStats::add(int address, const Temperatures& sample) {
    Station& station = stations_[address];
    ++station.read;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const auto& value = sample[i];
        if (!value) {
            continue;
        }
        Channel& channel = station.channels[i];
        channel.min = channel.count == 0 ? *value : std::min(channel.min, *value);
        channel.max = channel.count == 0 ? *value : std::max(channel.max, *value);
        channel.sum += *value;
        ++channel.count;
    }
}

std::string WatchStats::summary(std::uint64_t samples, std::uint64_t skipped) const {
    std::string out = "watch: " + device::counted(samples, "sample") + ", " +
                      std::to_string(skipped) + " skipped\n";
    for (const auto& [address, station] : stations_) {
        out += "address " + std::to_string(address) + ": " + std::to_string(station.read) +
               " read, " + std::to_string(station.failed) + " failed";
        std::string why;
        for (const auto& [reason, count] : station.reasons) {
            why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
        }
        out += why.empty() ? "\n" : " (" + why + ")\n";
        for (std::size_t i = 0; i < station.channels.size(); ++i) {
            const Channel& channel = station.channels[i];
            out += "  ch" + std::to_string(i + 1);
            if (channel.count == 0) {
                out += "  no reading\n";
                continue;
            }
            char mean[32];
            std::snprintf(mean, sizeof mean, "%.2f",
                          static_cast<double>(channel.sum) / static_cast<double>(channel.count) /
                              10);
            out += "  min " + tenthsText(channel.min) + "  mean " + mean + "  max " +
                   tenthsText(channel.max) + "\n";
        }
    }
    return out;
}

} // namespace cli
