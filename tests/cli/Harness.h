#pragma once

#include "cli/Environment.h"
#include "cli/SystemEnvironment.h"
#include "cli/Tmctl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
        RunResult result;
        result.exit = runTmctl(args, env);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    std::atomic<bool> stop{false};

private:
    std::vector<PortInfo> ports_;
    SystemClock clock_{stop};
};

// A clock that moves only when told, or when the tool sleeps: sleeping jumps to
// the time asked for, so a run of watch is exact and takes no real time.
class VirtualClock : public Clock {
public:
    std::chrono::steady_clock::time_point now() override { return now_; }
    std::chrono::system_clock::time_point wallNow() override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                now_.time_since_epoch());
    }
    void sleepUntil(std::chrono::steady_clock::time_point until) override {
        if (until > now_) {
            now_ = until;
        }
    }
    void advance(std::chrono::microseconds by) { now_ += by; }

private:
    std::chrono::steady_clock::time_point now_{};
    std::chrono::system_clock::time_point wallStart_ =
        std::chrono::system_clock::from_time_t(1800000000);
};

} // namespace cli::test
