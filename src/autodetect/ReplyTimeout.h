// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace autodetect {

// Bytes of the module's answer to the probe (a read of five registers): address,
// function, byte count, ten data bytes, two CRC bytes.
inline constexpr std::size_t kProbeReplyBytes = 15;

// Shortest wait, whatever the rate.
inline constexpr std::chrono::milliseconds kReplyTimeoutFloor{100};

// How long an attempt waits for the port object to report the answer to a probe of
// probeBytes bytes sent at baudrate bit/s, bitsPerCharacter bits a byte on the line
// (8N1 is 10, 8E2 12). The longer of two rules:
// - 4.5 times the probe's own transmission time at ten bits a byte (1200 ms at 300);
// - the time the answer needs to reach the scanner: probe and reply on the line at
//   the framing's character length,
//   then the port object's frame completion, which reads the last byte at the next
//   poll and reports it once more than kSilenceTimeout has passed, at a later poll
//   (silence + two poll periods), plus one poll period of slack for the module's
//   turnaround and timer latency.
//   At 9600: (8 + 15) bytes x 10 bits / 9600 = 24 ms, + 100 ms silence + 2 x 50 ms
//   polls + 50 ms slack = 274 ms, where the probe rule gives only 38 ms.
// A rate of 0 or less has no transmission time: the floor.
std::chrono::milliseconds ReplyTimeout(std::size_t probeBytes, std::int32_t baudrate,
                                       int bitsPerCharacter);

} // namespace autodetect
