// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/Frame.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

namespace modulesim {

// Time as a duration since an arbitrary epoch, so tests can drive it by hand.
using Instant = std::chrono::microseconds;

// Cuts requests out of the byte stream from the master. A request is recognised by
// parsing: its length follows from the function code (8 bytes for 0x03 and 0x06,
// 9 + byte count for 0x10) and its CRC must hold. Bytes before a valid request are
// garbage and are dropped; for any other function the whole pending buffer is taken as
// one frame when its CRC holds, so that an unknown function can still be refused.
// Bytes that never complete a request are dropped after a silence gap, so a stale
// fragment cannot glue onto the next request.
class RequestFramer {
public:
    static constexpr std::size_t kMaxPending = 512;

    void push(std::span<const std::uint8_t> bytes, Instant now);

    // The next complete request; the garbage skipped to reach it goes to dropped().
    std::optional<Bytes> next();

    // When the pending bytes become stale, if any are pending.
    std::optional<Instant> silenceDeadline(std::chrono::microseconds gap) const;

    // Drops the pending bytes if nothing arrived for `gap`; returns what was dropped.
    Bytes dropIfSilent(Instant now, std::chrono::microseconds gap);

    const Bytes& pending() const { return pending_; }

    // Garbage skipped by next() since the last call.
    Bytes takeDropped();

private:
    Bytes pending_;
    Bytes dropped_;
    Instant lastByte_{};
};

} // namespace modulesim
