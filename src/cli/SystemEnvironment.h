// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Environment.h"
#include "link/Flag.h"

#include <vector>

namespace cli {

// The real clock: CLOCK_MONOTONIC sleeps that a signal cuts short.
class SystemClock : public Clock {
public:
    explicit SystemClock(const std::atomic<bool>& stop) : stop_(stop) {}
    std::chrono::steady_clock::time_point now() override;
    std::chrono::system_clock::time_point wallNow() override;
    void sleepUntil(std::chrono::steady_clock::time_point until) override;

private:
    const std::atomic<bool>& stop_;
};

// The link for the port's name: a serial device on libmodbus, or a network gateway,
// whose waits end at once when `stop` is raised.
LinkOpener libModbusOpener(const links::Flag* stop = nullptr);

// The link into tmctl-serve's share, unlocked, likewise.
LinkOpener shareOpener(const links::Flag* stop = nullptr);

} // namespace cli
