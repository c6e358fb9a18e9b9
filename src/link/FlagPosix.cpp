// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Flag.h"

#include <fcntl.h>
#include <unistd.h>

namespace links {

Flag::Flag() {
    int ends[2] = {-1, -1};
    // Without a pipe the flag still holds; waits then see it at their deadline only.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
    }
}

Flag::~Flag() {
    if (readEnd_ >= 0) {
        close(static_cast<int>(readEnd_));
        close(static_cast<int>(writeEnd_));
    }
}

void Flag::raise() {
    if (raised_.exchange(true) || writeEnd_ < 0) {
        return;
    }
    // One byte, never read: the pipe stays readable, so every wait sees it.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(static_cast<int>(writeEnd_), &byte, 1);
}

} // namespace links
