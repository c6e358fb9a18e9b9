// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Environment.h"
#include "cli/SystemEnvironment.h"
#include "cli/Tmctl.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cli::test {

struct RunResult {
    int exit = -1;
    std::string out;
    std::string err;
};

// Runs the tool in-process on its real serial layer (libmodbus) and real clock, with
// the port list given rather than the machine's.
class Tmctl {
public:
    explicit Tmctl(std::vector<PortInfo> ports = {}) : ports_(std::move(ports)) {}

    // Unless the case sets one, a reply time-out that a loaded test machine (or a
    // sanitizer build) cannot miss; the default's rule is tested on its own.
    RunResult run(std::vector<std::string> args) {
        if (std::find(args.begin(), args.end(), "--timeout") == args.end()) {
            args.insert(args.end(), {"--timeout", "1000"});
        }
        return runAsGiven(args);
    }

    RunResult runAsGiven(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        Environment env{out,    err, false, libModbusOpener(), [this] { return ports_; },
                        clock_, stop};
        env.serialById = serialById;
        env.openShare = shareOpener();
        RunResult result;
        result.exit = runTmctl(args, env);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    std::atomic<bool> stop{false};
    std::string serialById = kSerialByIdFolder;

private:
    std::vector<PortInfo> ports_;
    SystemClock clock_{stop};
};

} // namespace cli::test
