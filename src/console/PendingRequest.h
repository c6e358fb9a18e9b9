// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Requests.h"

#include <cstdint>
#include <optional>
#include <variant>

// Which reply the console awaits, and so what it does with the next one that
// arrives. Set by every request before it goes out, kept until the next.

// A write or the restart: its reply is only logged. `code` is the pending
// code as set: 0 for those, or a number that names no read, which is taken
// the same way.
struct AwaitLogOnly {
    std::int32_t code = 0;

    bool operator==(const AwaitLogOnly&) const = default;
};

// Auto-find holds the line: what arrives is the scanner's, neither decoded
// nor logged by the window, until the next request.
struct AwaitAutoFind {
    bool operator==(const AwaitAutoFind&) const = default;
};

using PendingRequest = std::variant<AwaitLogOnly, AwaitAutoFind, device::Read>;

// The read whose reply fills fields; none when a reply is only logged or
// left to the scanner.
std::optional<device::Read> ReadOf(const PendingRequest& pending);
bool IsAutoFind(const PendingRequest& pending);

// The window's integer pending codes (PendingCmd): -1 auto-find, 0 a write or
// the restart, and one code per read: temperatures 2 to 5 and 6 for all four,
// random ID 8, station address 9, baud rate 10, offsets 31 to 34 and 35 for
// all four, stop bits 50, parity 51.
std::int32_t PendingCmdOf(const PendingRequest& pending);
PendingRequest PendingRequestOf(std::int32_t code);
