// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Environment.h"
#include "support/VirtualTime.h"

#include <chrono>

// Virtual time as tmctl sees it: it moves when told, or when the tool sleeps,
// which jumps to the time asked for, so that a run of watch is exact and takes no
// real time. The wall clock starts at 2027-01-15T08:00:00Z.
class TmctlVirtualClock : public VirtualTime, public cli::Clock {
public:
    std::chrono::steady_clock::time_point now() override;
    std::chrono::system_clock::time_point wallNow() override;
    void sleepUntil(std::chrono::steady_clock::time_point until) override;
};
