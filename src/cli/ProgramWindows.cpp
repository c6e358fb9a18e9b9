// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Program.h"

#include <io.h>
#include <iostream>
#include <windows.h>

namespace cli {

namespace {

std::atomic<bool>* stopRequested = nullptr;
links::Flag* linkStop = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    if (*stopRequested) {
        // The second Ctrl-C: Windows's own handler ends the program.
        return FALSE;
    }
    *stopRequested = true;
    linkStop->raise();
    return TRUE;
}

} // namespace

void setUpTerminal() {
    // The console's own code page is the locale's (GBK, 1252): UTF-8 would show garbled.
    SetConsoleOutputCP(CP_UTF8);
}

void catchInterrupts(std::atomic<bool>& stop, links::Flag& flag) {
    stopRequested = &stop;
    linkStop = &flag;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool isTerminal(int stream) {
    return _isatty(stream) != 0;
}

int handOffToServe(char**) {
    std::cerr << "tmctl: serve: not part of tmctl for Windows\n";
    return 127;
}

} // namespace cli
