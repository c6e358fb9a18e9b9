// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <functional>

// Runs the event loop for `duration`, as the program's own loop would run
// between two user actions.
void RunEventsFor(std::chrono::milliseconds duration);

// Runs the event loop until `done` holds after an event, or `limit` has passed;
// returns whether it holds.
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
