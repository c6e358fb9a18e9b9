// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Program.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace cli {

namespace {

std::atomic<bool>* stopRequested = nullptr;
links::Flag* linkStop = nullptr;

void onInterrupt(int) {
    *stopRequested = true;
    // A store and a write(): all a handler may do.
    linkStop->raise();
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

void setUpTerminal() {
    // Terminals here take UTF-8 already.
}

void catchInterrupts(std::atomic<bool>& stop, links::Flag& flag) {
    stopRequested = &stop;
    linkStop = &flag;
    // No SA_RESTART: a sleep between samples ends at Ctrl-C.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool isTerminal(int stream) {
    return isatty(stream) == 1;
}

// `tmctl serve` is its own program, beside this one or in tmctl's library folder
// (as git finds its commands), so that the other commands load none of its libraries.
int handOffToServe(char** argv) {
    std::array<char, 4096> self{};
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    const std::string exe(self.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    std::string prefix = folder;
    for (const char c : std::string(TMCTL_BIN_DIR)) {
        if (c == '/') {
            prefix += "../";
        }
    }
    const std::string places[] = {folder + "tmctl-serve",
                                  prefix + "../" + TMCTL_MODULE_DIR + "/tmctl-serve"};
    argv[1] = const_cast<char*>("tmctl-serve");
    for (const std::string& place : places) {
        execv(place.c_str(), argv + 1);
    }
    std::cerr << "tmctl: serve: tmctl-serve not found (" << places[0] << ", " << places[1]
              << "): " << std::strerror(errno) << '\n';
    return 127;
}

} // namespace cli
