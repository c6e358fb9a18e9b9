// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace serve {

// Lets the calling thread's timed waits end when they are due, not up to the
// system's default 50 µs later: a line thread sleeps the silence between requests
// before every read, 304 µs at 115200, and each late wake-up is line time lost.
// Where the system has no such slack, nothing.
void tightenTimerSlack();

} // namespace serve
