// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

namespace cli {

// Sets channels' offsets so that they read a reference: samples them, refuses a
// channel that is unsettled, in error or too far off, writes, samples again and puts
// the old offset back on a channel that did not follow. Returns Done, or throws Failure.
Exit calibrateCommand(Session& session);

} // namespace cli
