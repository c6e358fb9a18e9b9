// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/CommandLine.h"
#include "modulesim/ModuleSimulator.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

int main(int argc, char** argv) {
    using namespace modulesim;

    std::string error;
    const auto options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "%s: %s\n%s", programName(), error.c_str(), usageText().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }

    // Blocked before the simulator's thread starts, so that only sigwait() sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex outputMutex;
    SimulatorOptions simOptions;
    simOptions.module = options->module;
    simOptions.moreModules = options->moreModules;
    simOptions.fault = options->fault;
    simOptions.listen = options->listen;
    // It prints each frame; it runs for as long as it is left.
    simOptions.keepRequests = false;
    simOptions.onFrame = [&](FrameDirection direction, const Bytes& frame) {
        std::lock_guard lock(outputMutex);
        std::printf("%s: %s\n", direction == FrameDirection::Received ? "rx" : "tx",
                    toHex(frame).c_str());
        std::fflush(stdout);
    };
    simOptions.onNote = [&](const std::string& text) {
        std::lock_guard lock(outputMutex);
        std::fprintf(stderr, "%s: %s\n", programName(), text.c_str());
    };

    ModuleSimulator simulator(simOptions);
    if (!simulator.start(options->link)) {
        std::fprintf(stderr, "%s: %s\n", programName(), simulator.lastError().c_str());
        return 1;
    }
    {
        std::lock_guard lock(outputMutex);
        // One line per face, the terminal's link first.
        if (!options->link.empty()) {
            std::printf("ready %s\n", options->link.c_str());
        }
        for (const GatewayAddress& address : simulator.listening()) {
            std::printf("ready %s\n", address.name().c_str());
        }
        std::fflush(stdout);
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.stop();
    return 0;
}
