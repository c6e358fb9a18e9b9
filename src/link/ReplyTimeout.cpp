// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/ReplyTimeout.h"

#include "device/LineTime.h"
#include "modbus/NetworkPort.h"

namespace links {

namespace {
constexpr long long kLongestExchangeBytes = 17 + 8;
constexpr int kBitsPerByte = 11;
constexpr std::chrono::milliseconds kTurnaround{20};
constexpr std::chrono::milliseconds kMargin{30};
} // namespace

std::chrono::milliseconds defaultReplyTimeout(int baud) {
    return device::LineTime(kLongestExchangeBytes, kBitsPerByte, baud) + kTurnaround + kMargin;
}

std::chrono::milliseconds defaultReplyTimeout(const std::string& port, int baud) {
    const std::chrono::milliseconds line = defaultReplyTimeout(baud);
    return IsNetworkPortName(port) ? line + kNetworkMargin : line;
}

} // namespace links
