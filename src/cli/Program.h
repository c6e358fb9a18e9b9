// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"

#include <atomic>

namespace cli {

// What tmctl's program asks of its system beyond the commands' own needs.

// Sets the program's terminal up to show its UTF-8 texts ("°C") as they are.
void setUpTerminal();

// Ctrl-C (and a request to end) sets `stop`, so that a watch or a scan ends
// cleanly, and raises `flag`, which ends the link's waits at once; a second Ctrl-C
// ends the program at once. Both outlive the program.
void catchInterrupts(std::atomic<bool>& stop, links::Flag& flag);

// Whether standard output (1) or standard error (2) is a terminal.
bool isTerminal(int stream);

// Runs `tmctl serve`'s own program with the arguments after "serve"; returns the
// exit status when it cannot.
int handOffToServe(char** argv);

} // namespace cli
