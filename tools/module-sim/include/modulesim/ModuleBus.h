// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/ModuleModel.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace modulesim {

// What a receiver sees when several replies go out at once on an RS-485 line: they start
// together, so their bits line up and the low level wins (a byte-wise AND; where one
// reply has ended, the others meet the idle high level). Two drivers never share a bit
// time exactly, so a burst that would still pass its CRC (identical replies) loses its
// last byte to a framing error (inverted here); a collision never reads as one reply.
// One reply passes through unchanged; none gives an empty burst.
Bytes superpose(const std::vector<Bytes>& replies);

// Who took part in one request on the line.
struct BusReply {
    std::optional<Bytes> reply;           // what goes on the wire; garbled when several answered
    int baud = 0;                         // the rate it goes out at: the answering modules' rate
    std::size_t heard = 0;                // modules whose line settings matched the master's
    std::vector<std::uint8_t> answeredBy; // the answering modules' station addresses
};

// Several transmitter modules on one line. Every module whose line settings the master
// matches hears each request and handles it as it would alone (so a broadcast write
// reaches them all); their replies meet on the line.
class ModuleBus {
public:
    // Whether a module on `line` hears the master now.
    using Hears = std::function<bool(const LineSettings& line)>;

    explicit ModuleBus(const std::vector<ModuleConfig>& modules);

    // The time since the line came up: modules drift by it, and one waiting to be
    // plugged in comes onto the line once its address has been free for its delay.
    // A module waits behind any listed before it for the same address, so that they
    // arrive one at a time. Called before each request and after it, as a restart may
    // free an address.
    void setElapsed(std::chrono::microseconds elapsed);

    // Modules not yet plugged in hear nothing.
    BusReply handleRequest(std::span<const std::uint8_t> frame, const Hears& hears);
    bool pluggedIn(std::size_t index) const { return plugged_.at(index).in; }

    std::size_t size() const { return modules_.size(); }
    ModuleModel& module(std::size_t index) { return modules_.at(index); }
    const ModuleModel& module(std::size_t index) const { return modules_.at(index); }

private:
    struct Plugged {
        bool in = true;
        std::optional<std::chrono::milliseconds> delay;
        std::optional<std::chrono::microseconds> freeSince;
    };

    std::vector<ModuleModel> modules_;
    std::vector<Plugged> plugged_;
};

} // namespace modulesim
