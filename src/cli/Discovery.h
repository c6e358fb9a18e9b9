// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

#include <chrono>

namespace cli {

// Commands that look for ports and modules rather than talk to one known module;
// each prints its rows on the session's standard output and returns Done, or throws
// Failure.
Exit portsCommand(Session& session);
Exit findCommand(Session& session);
Exit scanCommand(Session& session);

// What find waits on a port where nothing answers, with the default rates and
// every parity: the figure its help gives.
std::chrono::milliseconds findWaitPerPort(bool bothStops);

} // namespace cli
