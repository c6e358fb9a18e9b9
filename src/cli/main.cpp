// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Program.h"
#include "cli/SystemEnvironment.h"
#include "cli/Tmctl.h"
#include "link/SystemPorts.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

std::atomic<bool> stopRequested{false};
links::Flag linkStop;

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) {
        return cli::handOffToServe(argv);
    }
    cli::setUpTerminal();
    cli::catchInterrupts(stopRequested, linkStop);

    cli::SystemClock clock(stopRequested);
    cli::Environment env{
        std::cout,          std::cerr, cli::isTerminal(1), cli::libModbusOpener(&linkStop),
        links::systemPorts, clock,     stopRequested};
    env.errIsTerminal = cli::isTerminal(2);
    env.openShare = cli::shareOpener(&linkStop);
    return cli::runTmctl(std::vector<std::string>(argv + 1, argv + argc), env);
}
