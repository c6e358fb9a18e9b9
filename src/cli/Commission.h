// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

#include <chrono>

namespace cli {

// How often commission asks the factory address while it waits for the next module.
inline constexpr std::chrono::seconds kCommissionPoll{1};

// Gives new modules, connected one at a time at the factory address, the next free
// station addresses; prints the modules done and returns Done, or throws Failure.
Exit commissionCommand(Session& session);

} // namespace cli
