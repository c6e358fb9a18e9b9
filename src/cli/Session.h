#pragma once

#include "cli/Arguments.h"
#include "cli/Environment.h"
#include "cli/FrameTap.h"
#include "cli/Module.h"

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

    // Restarts the module at `station` and waits until it answers at `newStation`
    // on `newLine`, giving it kRestartGrace to come back.
    Module restartInto(int station, int newStation, const Line& newLine);

private:
    const Invocation& in_;
    Environment& env_;
    std::string device_;
    Line line_;
    std::unique_ptr<FrameTap> tap_;
    std::unique_ptr<ModbusLink> link_;
};

// The PC line that talks to a module with these settings, or a Failure when
// the module would come up on settings a PC line cannot run.
Line lineFor(const ModuleLine& settings);

} // namespace cli
