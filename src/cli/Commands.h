// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

namespace cli {

// The commands that read and set one module. Each prints its data on the session's
// standard output and returns Done, or throws Failure.
Exit readCommand(Session& session);
Exit setCommand(Session& session);
Exit restartCommand(Session& session);
Exit dumpCommand(Session& session);
Exit applyCommand(Session& session);

// The station --address names for a write; the broadcast address is refused.
int writableStation(const Session& session);

// A reading's list form: tenths, null for a channel in error.
Value temperaturesValue(const Temperatures& temperatures);
Value offsetsValue(const Offsets& offsets);

} // namespace cli
