// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <cstddef>

namespace links {

// An RTU ADU at most: the address, a 253-byte PDU and the CRC.
inline constexpr std::size_t kMaxRtuFrameBytes = 256;

// What a device or socket holds unread right now, up to one RTU frame's worth
// (kMaxRtuFrameBytes), taken without waiting: before a request, the late end of an
// earlier reply or noise. `closed` when the peer of a socket has hung up. What is
// left past the bound is for the caller to flush: a device that streams without
// pause would otherwise be read for as long as it streams.
struct WaitingBytes {
    ByteArray bytes;
    bool closed = false;
};
WaitingBytes takeWaitingBytes(int fd);

} // namespace links
