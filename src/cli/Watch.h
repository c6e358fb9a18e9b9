// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

namespace cli {

// Reads the stations' temperatures on a schedule until Ctrl-C or --count, printing
// a line per station and sample, and a summary on standard error.
Exit watchCommand(Session& session);

} // namespace cli
