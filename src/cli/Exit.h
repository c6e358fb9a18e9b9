// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Fault.h"

#include <stdexcept>
#include <string>

namespace cli {

// The process's exit status; scripts branch on these, so they never change.
enum class Exit : int {
    Done = 0,
    Usage = 2,   // bad option, argument or value
    Port = 3,    // port not found, busy, not permitted, or gone
    NoReply = 4, // silence, or nothing that holds together as a reply
    Refused = 5, // the module answered with an exception
    Differs = 6, // a write read back as something else
    Record = 7,  // watch's --output or a job's --record file could not be written
    // A job stopped before writing, as a write would have been wrong: calibrate's
    // channel unsettled, in error or out of range; restore's station held by another
    // module without --replacement; commission with no free address left.
    Unsafe = 8,
    // Ctrl-C ended a scan or a job: what it had done is printed. 128 + SIGINT, as a shell
    // reports a program that SIGINT ended.
    Interrupted = 130,
};

// The exit status for each of the link's faults.
Exit exitOf(links::Fault fault);

// Ends a command: the message is the one line that goes to standard error.
class Failure : public std::runtime_error {
public:
    Failure(Exit exit, const std::string& message) : std::runtime_error(message), exit_(exit) {}
    // A link's fault, as tmctl reports it.
    explicit Failure(const links::LinkError& error)
        : std::runtime_error(error.what()), exit_(exitOf(error.fault())) {}
    Exit exit() const { return exit_; }

private:
    Exit exit_;
};

// Runs `work` with the link's faults turned into tmctl's failures, for a caller
// that handles the two alike (a job that records each station's outcome).
template <class Work> decltype(auto) withFailures(Work&& work) {
    try {
        return work();
    } catch (const links::LinkError& error) {
        throw Failure(error);
    }
}

} // namespace cli
