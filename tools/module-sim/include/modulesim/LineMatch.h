// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/ModuleModel.h"

#include <optional>
#include <termios.h>

namespace modulesim {

// The termios speed for a baud rate, or nothing for rates termios cannot express
// (43000 and 56000), at which the module therefore never hears a request.
std::optional<speed_t> termiosSpeed(int baud);

// Whether the master's line settings, as read from the pseudo-terminal, would let the
// module hear it: the same baud rate, stop bits and parity. 1.5 stop bits match two stop
// bits, the nearest a termios line can set. Linux clears PARENB on a pseudo-terminal but
// keeps PARODD, so odd parity is told apart exactly; parity on (PARENB, or INPCK, which
// libmodbus sets with it) refuses a module at no parity, and a master that shows
// neither may be at even parity or none, so a module at even parity hears it.
bool lineMatches(const termios& master, const LineSettings& module);

// The termios flags that set the module's parity on the line.
tcflag_t parityFlags(const LineSettings& module);

} // namespace modulesim
