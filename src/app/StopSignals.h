// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>

// SIGTERM and SIGINT (a session's end, Ctrl-C in the terminal that started the
// console) run `stop` on the event loop, so that the console closes as through
// its close box: the port closed, a demo's module stopped, its folder removed.
// Once per program, before the event loop runs.
void OnStopSignals(std::function<void()> stop);
