// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <string>

namespace cli {

// The tool's help, laid out for help2man: usage, description, options, commands.
std::string toolHelp();
// One command's help, or nothing for an unknown command.
std::optional<std::string> commandHelp(const std::string& command);
std::string versionText();

} // namespace cli
