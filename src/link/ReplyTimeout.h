// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <string>

namespace links {

// How long to wait for a reply at a rate, when --timeout does not say:
//   the longest exchange on the wire (write all offsets: 17 request + 8 reply bytes)
//   at 11 bits a byte (start, 8 data, parity, stop), rounded up to the millisecond,
//   + the module's turnaround (20 ms)
//   + a margin for the PC (30 ms: a USB adapter alone may hold bytes 16 ms).
// At 9600: 25 x 11 / 9600 = 28.6 -> 29 ms, + 50 = 79 ms; at 115200: 3 + 50 = 53 ms;
// at 300: 917 + 50 = 967 ms.
std::chrono::milliseconds defaultReplyTimeout(int baud);

// Through a network gateway, kNetworkMargin more: a serial device server takes the
// end of a reply from a pause on its line and may gather bytes for tens of ms
// before it sends them on (its "packing" or "character" time-out), and a routed
// plant network or a VPN adds a round trip of tens of ms more, where a LAN alone
// adds under 1 ms. `baud` is the gateway's serial rate. At 9600: 79 + 100 = 179 ms;
// at 115200: 53 + 100 = 153 ms.
inline constexpr std::chrono::milliseconds kNetworkMargin{100};

// The default for a port by its name: a serial device, or a network port.
std::chrono::milliseconds defaultReplyTimeout(const std::string& port, int baud);

} // namespace links
