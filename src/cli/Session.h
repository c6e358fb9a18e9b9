// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Arguments.h"
#include "cli/Environment.h"
#include "cli/Links.h"

#include <chrono>
#include <memory>
#include <string>

namespace cli {

// One command's hold on the line: the chosen port, its settings and the open link,
// reopened when a restart moves the module to new settings.
class Session {
public:
    Session(const Invocation& invocation, Environment& env);

    const Invocation& invocation() const { return in_; }
    Environment& env() { return env_; }
    const std::string& device();
    // The port reaches the line through a network gateway.
    bool networkPort();
    const Line& line() const { return line_; }
    std::chrono::milliseconds timeout();
    // Where links show their frames: standard error with --verbose, else nowhere.
    FrameTap* tap() { return tap_.get(); }

    ModbusLink& link();
    Module module() { return Module(link(), in_.address()); }
    void close() { link_.reset(); }
    // Talks at `line` from the next request on, as a job that moves modules off the
    // line it found them on goes back for the next one.
    void setLine(const Line& line) {
        if (!(line == line_)) {
            link_.reset();
            line_ = line;
        }
    }

    // Restarts the module at `station` and waits until it answers at `newStation`
    // on `newLine`, for restartWait at that line's reply time-out. Whether the
    // module replied to the restart does not matter: it may restart first.
    Module restartInto(int station, int newStation, const Line& newLine);

private:
    const Invocation& in_;
    Environment& env_;
    std::string device_;
    Line line_;
    std::unique_ptr<FrameTap> tap_;
    std::unique_ptr<ModbusLink> link_;
};

// How long a restarted module is given to answer again: its own restart, then
// three reply waits at the line it comes back on. At 9600 baud with the rate's
// time-out (79 ms): 2000 + 3 x 79 = 2237 ms; at 300 baud (967 ms): 4901 ms.
std::chrono::milliseconds restartWait(std::chrono::milliseconds replyTimeout);

// The PC line that talks to a module with these settings, or a Failure when
// the module would come up on settings a PC line cannot run.
Line lineFor(const ModuleLine& settings);

} // namespace cli
