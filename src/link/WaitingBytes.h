// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

namespace links {

// What a device or socket holds unread right now, taken without waiting: before a
// request, the late end of an earlier reply or noise. `closed` when the peer of a
// socket has hung up.
struct WaitingBytes {
    ByteArray bytes;
    bool closed = false;
};
WaitingBytes takeWaitingBytes(int fd);

} // namespace links
