// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/RoundEstimate.h"

#include "device/Counted.h"

#include "link/TcpClient.h"
#include "serve/poll/StationReader.h"

#include <cstdio>

namespace serve {

namespace {

// Read four holding registers: address, function, register, count, CRC; the
// reply: address, function, byte count, four registers, CRC.
constexpr long long kRequestBytes = 8;
constexpr long long kReplyBytes = 13;

// %g drops trailing zeros: 2,500,000 µs with a unit of 1e6 reads "2.5 s".
std::string figure(std::chrono::microseconds time, double unit, const char* name) {
    char text[32];
    std::snprintf(text, sizeof text, "%g %s", static_cast<double>(time.count()) / unit, name);
    return text;
}

// Each byte costs a start bit, eight data bits, the parity bit if any, and the stop bits. The
// division rounds up, so a time is never understated: 21 bytes at 9600 baud with even parity and
// one stop bit are 231 bits, 24062.5 µs, given as 24063. A baud below 1 counts as 1, which keeps
// the divisor above zero.
std::chrono::microseconds onTheLine(const LineSettings& settings, long long bytes) {
    const long long bits = 1 + 8 + (settings.parity == Parity::None ? 0 : 1) + settings.stopBits;
    const long long baud = std::max(settings.baud, 1);
    return std::chrono::microseconds((bytes * bits * 1'000'000 + baud - 1) / baud);
}

std::chrono::microseconds exchange(const LineSettings& settings) {
    return onTheLine(settings, kRequestBytes + kReplyBytes);
}

} // namespace

// A lower bound: every station is taken to answer without any delay of its own. A line without
// stations gives zero and so no warning.
std::chrono::microseconds shortestRound(const LineConfig& line) {
    return static_cast<long long>(line.stations.size()) *
           (exchange(line.settings) + pauseBetweenRequests(line));
}

// The worst case adds connecting and a full reply time-out to the bytes' own time.
std::chrono::microseconds longestRequest(const LineConfig& line) {
    return links::kConnectPatience + exchange(line.settings) + replyTimeout(line);
}

// Neither connecting nor the pause before the request is included here.
std::chrono::microseconds sharedRequestTime(const LineConfig& line, std::size_t requestBytes,
                                            std::size_t replyBytes) {
    return onTheLine(line.settings, static_cast<long long>(requestBytes + replyBytes)) +
           replyTimeout(line);
}

std::optional<std::string> roundWarning(const LineConfig& line) {
    const std::chrono::microseconds round = shortestRound(line);
    // A round exactly as long as the interval still fits and gives no warning.
    if (round <= line.interval) {
        return std::nullopt;
    }
    return "line " + line.name + ": its " + device::counted(line.stations.size(), "station") +
           (line.stations.size() == 1 ? " takes" : " take") + " at least " +
           figure(round, 1e3, "ms") + " a round, more than its interval of " +
           figure(line.interval, 1e6, "s") +
           ": rounds will be skipped (a longer interval, a faster rate, or fewer stations per "
           "line)";
}

} // namespace serve
