// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "autodetect/ReplyTimeout.h"

#include "device/LineTime.h"
#include "serial/cComm.h"

#include <algorithm>
#include <cmath>

namespace autodetect {

namespace {

constexpr int kBitsPerByte = 10;
constexpr double kProbeTimeFactor = 4.5;
constexpr std::chrono::milliseconds kFrameCompletion =
    cComm::kSilenceTimeout + 2 * cComm::kPollPeriod;
constexpr std::chrono::milliseconds kTurnaroundSlack = cComm::kPollPeriod;

} // namespace

std::chrono::milliseconds ReplyTimeout(std::size_t probeBytes, std::int32_t baudrate,
                                       int bitsPerCharacter) {
    if (baudrate <= 0) {
        return kReplyTimeoutFloor;
    }
    const double rate = baudrate;
    // Rounded to the nearest, halves to even: 37.5 ms at 9600 gives 38.
    const auto probeRule = std::chrono::milliseconds(std::lrint(
        ((static_cast<double>(probeBytes) * kBitsPerByte) / rate) * kProbeTimeFactor * 1000.0));
    const auto lineTime = device::LineTime(static_cast<std::int64_t>(probeBytes + kProbeReplyBytes),
                                           bitsPerCharacter, baudrate);
    const auto arrival = lineTime + kFrameCompletion + kTurnaroundSlack;
    return std::max({probeRule, kReplyTimeoutFloor, arrival});
}

} // namespace autodetect
