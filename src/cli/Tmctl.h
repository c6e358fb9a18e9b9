// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Environment.h"

#include <string>
#include <vector>

namespace cli {

// One run of the tool on the arguments after the program name; returns the exit
// status. Data goes to env.out, one line per problem to env.err.
int runTmctl(const std::vector<std::string>& args, Environment& env);

} // namespace cli
