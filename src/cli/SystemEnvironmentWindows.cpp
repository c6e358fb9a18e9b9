// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/SystemEnvironment.h"

#include "link/OpenLink.h"

#include <algorithm>
#include <thread>

namespace cli {

std::chrono::steady_clock::time_point SystemClock::now() {
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SystemClock::wallNow() {
    return std::chrono::system_clock::now();
}

void SystemClock::sleepUntil(std::chrono::steady_clock::time_point until) {
    // Windows has no signal that cuts a sleep short: Ctrl-C is seen between short
    // naps, soon enough for a person and not so often that an idle watch costs.
    constexpr auto kNap = std::chrono::milliseconds(50);
    while (!stop_) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kNap));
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
