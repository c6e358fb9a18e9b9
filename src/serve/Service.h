// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/Options.h"
#include "serve/config/Config.h"
#include "serve/poll/LinePoller.h"
#include "serve/poll/StationReader.h"

namespace serve {

// Serves `config` until SIGTERM or SIGINT; SIGHUP reads the configuration file
// again, and a bad new one leaves the running one as it is. The caller blocks
// those signals in every thread first, so that this loop alone takes them.
// Returns the exit status: 0, or 1 when the address cannot be bound.
int runService(const Options& options, const ServeConfig& config, const LineOpener& opener,
               const Log& log);

// The signals the service takes, to block before any thread starts.
void blockServiceSignals();

std::string_view serveVersion();

} // namespace serve
