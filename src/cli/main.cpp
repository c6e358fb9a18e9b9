#include "cli/SystemEnvironment.h"
#include "cli/Tmctl.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

std::atomic<bool> stopRequested{false};

void onInterrupt(int) {
    stopRequested = true;
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

int main(int argc, char** argv) {
    // No SA_RESTART: a sleep between samples ends at Ctrl-C.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    cli::SystemClock clock(stopRequested);
    cli::Environment env{std::cout,
                         std::cerr,
                         isatty(STDOUT_FILENO) == 1,
                         cli::libModbusOpener(),
                         cli::systemPorts,
                         clock,
                         stopRequested};
    return cli::runTmctl(std::vector<std::string>(argv + 1, argv + argc), env);
}
