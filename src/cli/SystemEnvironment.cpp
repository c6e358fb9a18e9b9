// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/SystemEnvironment.h"

#include "cli/Exit.h"
#include "link/OpenLink.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace cli {

std::chrono::steady_clock::time_point SystemClock::now() {
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SystemClock::wallNow() {
    return std::chrono::system_clock::now();
}

void SystemClock::sleepUntil(std::chrono::steady_clock::time_point until) {
    // steady_clock is CLOCK_MONOTONIC on Linux.
    const auto since = until.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec due{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
    while (!stop_ && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

LinkOpener libModbusOpener(const links::Flag* stop) {
    return [stop](const std::string& device, const Line& line, std::chrono::milliseconds timeout) {
        return openLink(device, line, timeout, stop);
    };
}

LinkOpener shareOpener(const links::Flag* stop) {
    return [stop](const std::string& wayIn, const Line& line, std::chrono::milliseconds timeout) {
        return openShareLink(wayIn, line, timeout, stop);
    };
}

} // namespace cli
