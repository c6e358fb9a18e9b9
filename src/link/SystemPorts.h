// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/PortChoice.h"

#include <vector>

namespace links {

// The console's port map (its settings file, then the system's devices), with the
// system's description of each device, from the port-map module beside the program
// or in the installed module folder: so that COMn means the same port in every
// tool, while the program itself loads no Qt. Throws LinkError (PortNotFound) when
// the module cannot be loaded.
std::vector<PortInfo> systemPorts();

} // namespace links
