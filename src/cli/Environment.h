// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Links.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Steady time for schedules and waits, wall time for the stamps people read.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    // Returns at `until`, or earlier when a stop was asked for.
    virtual void sleepUntil(std::chrono::steady_clock::time_point until) = 0;
};

using LinkOpener = std::function<std::unique_ptr<ModbusLink>(
    const std::string& device, const Line& line, std::chrono::milliseconds timeout)>;

// What a run of the tool reaches outside itself, handed in so that tests can run
// it in-process on a virtual clock.
struct Environment {
    std::ostream& out;
    std::ostream& err;
    bool outIsTerminal = false;
    LinkOpener openLink;
    std::function<std::vector<PortInfo>()> listPorts;
    Clock& clock;
    const std::atomic<bool>& stop; // set by Ctrl-C
    bool errIsTerminal = false;    // progress lines are drawn on a terminal only
    // Where the adapters' lasting names are looked up.
    std::string serialById = kSerialByIdFolder;
    // The way into tmctl-serve's share that a port's lock tells, unlocked (see
    // links::openShareLink); none: openLink.
    LinkOpener openShare = {};
};

} // namespace cli
