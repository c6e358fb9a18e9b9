// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Links.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cli {

// Running figures per station, kept without the samples themselves so that a
// watch of any length takes the same memory.
class WatchStats {
public:
    void add(int address, const Temperatures& sample);
    // A sample that brought nothing, and why ("no reply", "exception 2 (...)").
    void fail(int address, const std::string& reason);
    // "address 1: 118 read, 2 failed (2 no reply)" and per channel
    // "ch1 min 25.1 mean 25.30 max 25.6".
    std::string summary(std::uint64_t samples, std::uint64_t skipped) const;
    // Samples that answered, over all stations.
    std::uint64_t read() const;

private:
    struct Channel {
        std::uint64_t count = 0;
        long long sum = 0;
        int min = 0;
        int max = 0;
    };
    struct Station {
        std::uint64_t read = 0;
        std::uint64_t failed = 0;
        std::map<std::string, std::uint64_t> reasons;
        std::array<Channel, kChannels> channels{};
    };
    std::map<int, Station> stations_;
};

} // namespace cli
