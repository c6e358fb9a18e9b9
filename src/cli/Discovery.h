#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

namespace cli {

// Commands that look for ports and modules rather than talk to one known module;
// each prints its rows on the session's standard output and returns Done, or throws
// Failure.
Exit portsCommand(Session& session);
Exit findCommand(Session& session);
Exit scanCommand(Session& session);

} // namespace cli
