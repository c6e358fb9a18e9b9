// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

#include <string>

namespace cli {

// Where backup and restore find the stations unless --port names one line.
inline const std::string kServeConfig = "/etc/tmctl/serve.toml";

// Every station's settings saved to DIR/<line>/<address>.json, with an index of what
// was found, missing or failed; and written back where they differ.
Exit backupCommand(Session& session);
Exit restoreCommand(Session& session);

} // namespace cli
