// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"
#include "link/Line.h"
#include "link/ModbusLink.h"

#include <chrono>
#include <memory>
#include <string>

namespace links {

// The link for a port by its name: a network gateway for tcp:// and rtu+tcp://
// (throws LinkError (Invalid) with the reason for such a name that does not parse),
// else the serial device on libmodbus. Throws LinkError when it cannot open. The
// link's waits end at once when `stop` is raised. A serial device's lock tells
// `wayIn` (see PortLock).
std::unique_ptr<ModbusLink> openLink(const std::string& port, const Line& line,
                                     std::chrono::milliseconds timeout, const Flag* stop = nullptr,
                                     const std::string& wayIn = {});

} // namespace links
