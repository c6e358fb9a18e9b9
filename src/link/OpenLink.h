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

// The link to tmctl-serve's share at `wayIn` (its lock's "share tcp://..."), its
// name left unlocked: the share serialises its clients on the line, so two
// technicians' tools through it are two clients, as two SCADA drivers would be.
// Throws LinkError as openLink does.
std::unique_ptr<ModbusLink> openShareLink(const std::string& wayIn, const Line& line,
                                          std::chrono::milliseconds timeout,
                                          const Flag* stop = nullptr);

} // namespace links
