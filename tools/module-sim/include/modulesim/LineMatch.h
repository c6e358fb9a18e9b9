#pragma once

#include "modulesim/ModuleModel.h"

#include <optional>
#include <termios.h>

namespace modulesim {

// The termios speed for a baud rate, or nothing for rates termios cannot express
// (43000 and 56000), at which the module therefore never hears a request.
std::optional<speed_t> termiosSpeed(int baud);

// Whether the master's line settings, as read from the pseudo-terminal, would let the
// module hear it: the same baud rate and stop bits. Parity is not compared because a
// pseudo-terminal does not keep it reliably. 1.5 stop bits match two stop bits, the
// nearest a termios line can set.
bool lineMatches(const termios& master, const LineSettings& module);

} // namespace modulesim
