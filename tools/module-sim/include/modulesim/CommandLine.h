// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/GatewayAddress.h"
#include "modulesim/ModuleModel.h"
#include "modulesim/ReplySchedule.h"

#include <optional>
#include <string>
#include <vector>

namespace modulesim {

struct ProgramOptions {
    std::string link;                   // empty when only network addresses are served
    std::vector<GatewayAddress> listen; // one per --listen, in order
    ModuleConfig module;
    std::vector<ModuleConfig> moreModules; // one per --next-module, in order
    Fault fault = Fault::None;
    bool help = false;
    bool version = false;
};

// The installed program's name, which opens its messages and its usage line.
const char* programName();

// Parses the program's arguments (without the program name). On a bad option the
// result is empty and `error` says why.
std::optional<ProgramOptions> parseCommandLine(const std::vector<std::string>& args,
                                               std::string& error);

std::string usageText();

// "NAME VERSION" and a newline, the project's version.
std::string versionText();

} // namespace modulesim
