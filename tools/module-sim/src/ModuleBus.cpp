// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ModuleBus.h"

#include <algorithm>

namespace modulesim {

namespace {

constexpr std::uint8_t kIdleLine = 0xFF; // a UART line at rest is high
constexpr std::uint8_t kFramingError = 0xFF;

} // namespace

Bytes superpose(const std::vector<Bytes>& replies) {
    if (replies.size() < 2) {
        return replies.empty() ? Bytes{} : replies.front();
    }
    std::size_t longest = 0;
    for (const Bytes& reply : replies) {
        longest = std::max(longest, reply.size());
    }
    Bytes burst(longest, kIdleLine);
    for (const Bytes& reply : replies) {
        for (std::size_t i = 0; i < reply.size(); ++i) {
            burst[i] &= reply[i];
        }
    }
    // 01 03 02 00 FD 79 C5 twice ANDs to itself and would pass; C5 goes out as 3A.
    if (hasValidCrc(burst)) {
        burst.back() ^= kFramingError;
    }
    return burst;
}

ModuleBus::ModuleBus(const std::vector<ModuleConfig>& modules)
    : modules_(modules.begin(), modules.end()) {
    for (const ModuleConfig& module : modules) {
        plugged_.push_back({!module.plugIn.has_value(), module.plugIn, std::nullopt});
    }
}

void ModuleBus::setElapsed(std::chrono::microseconds elapsed) {
    for (ModuleModel& module : modules_) {
        module.setElapsed(elapsed);
    }
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        Plugged& waiting = plugged_[i];
        if (waiting.in) {
            continue;
        }
        const std::uint8_t address = modules_[i].activeLine().address;
        bool taken = false;
        for (std::size_t j = 0; j < modules_.size(); ++j) {
            const bool ahead = plugged_[j].in || j < i;
            taken = taken || (j != i && ahead && modules_[j].activeLine().address == address);
        }
        if (taken) {
            waiting.freeSince.reset();
            continue;
        }
        if (!waiting.freeSince) {
            waiting.freeSince = elapsed;
        }
        waiting.in = elapsed - *waiting.freeSince >= *waiting.delay;
    }
}

BusReply ModuleBus::handleRequest(std::span<const std::uint8_t> frame, const Hears& hears) {
    BusReply result;
    std::vector<Bytes> replies;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        ModuleModel& module = modules_[i];
        // Taken before handling: a restart switches the line only after its reply.
        const LineSettings line = module.activeLine();
        if (!plugged_[i].in || !hears(line)) {
            continue;
        }
        ++result.heard;
        if (auto reply = module.handleRequest(frame)) {
            replies.push_back(std::move(*reply));
            result.answeredBy.push_back(line.address);
            result.baud = line.baudRate();
        }
    }
    if (!replies.empty()) {
        result.reply = superpose(replies);
    }
    return result;
}

} // namespace modulesim
