// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/WaitingBytes.h"

#include <array>
#include <poll.h>
#include <unistd.h>

namespace links {

WaitingBytes takeWaitingBytes(int fd) {
    WaitingBytes out;
    std::array<std::uint8_t, 256> chunk{};
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got <= 0) {
            // End of stream, or an error that the next request meets and reports.
            out.closed = got == 0;
            break;
        }
        out.bytes.insert(out.bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return out;
}

} // namespace links
