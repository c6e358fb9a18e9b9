// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <string>
#include <vector>

// A program run to its end, with its standard output and error gathered.
struct ProcessRun {
    int status = -1; // the exit status; -1 if it did not start, was killed or gave up
    std::chrono::duration<double, std::milli> wall{}; // from the spawn to the reaped exit
    std::string output;
    std::string errors;
};

// Runs `argv` (argv[0] a path, or a name looked up on PATH) and waits for it, killing
// it after `giveUp`.
ProcessRun RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds giveUp);
