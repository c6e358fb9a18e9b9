// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Environment.h"

#include <chrono>
#include <ostream>

namespace cli {

// What a request through tmctl-serve's share may wait for its turn, beside the
// line's own reply time-out: a round's first request and the share's other
// clients in turn (some 25 ms each at 9600 baud), well inside a second.
inline constexpr std::chrono::milliseconds kShareTurnWait{1000};

// `open`, except that a serial port held by a live process whose lock tells a way
// in (tmctl-serve's share) is reached through that way in, said once on `err`:
// "through tmctl-serve (pid 812), which holds /dev/ttyUSB0"; the way in opened
// with `openShare` (`open` when none).
LinkOpener throughShare(LinkOpener open, LinkOpener openShare, std::ostream& err);

} // namespace cli
