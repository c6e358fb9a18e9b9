// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/WaitingBytes.h"

namespace links {

// libmodbus keeps a Windows serial port's handle to itself (its descriptor here is
// -1), and its flush before each request empties that port.
WaitingBytes takeWaitingBytes(int) {
    return {};
}

} // namespace links
