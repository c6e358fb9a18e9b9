// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/WaitingBytes.h"

#include <array>
#include <poll.h>
#include <unistd.h>

namespace links {

WaitingBytes takeWaitingBytes(int fd) {
    WaitingBytes out;
    std::array<std::uint8_t, kMaxRtuFrameBytes> chunk{};
    std::size_t taken = 0;
    pollfd ready{fd, POLLIN, 0};
    while (taken < chunk.size() && poll(&ready, 1, 0) == 1 &&
           (ready.revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t got = read(fd, chunk.data() + taken, chunk.size() - taken);
        if (got <= 0) {
            // End of stream, or an error that the next request meets and reports.
            out.closed = got == 0;
            break;
        }
        taken += static_cast<std::size_t>(got);
    }
    out.bytes.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(taken));
    return out;
}

} // namespace links
