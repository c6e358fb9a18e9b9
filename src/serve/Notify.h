// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// systemd's notify protocol spoken directly: one datagram to $NOTIFY_SOCKET. The
// protocol is fixed and tiny, and libsystemd would bring its compression and
// crypto libraries into a process that needs none of them.
namespace serve {

// Sends "READY=1", "WATCHDOG=1", "STOPPING=1" ...; false when not under systemd
// or the socket does not take it.
bool notifySystemd(std::string_view state);

// The interval within which the service must say WATCHDOG=1, when systemd
// watches it.
std::optional<std::chrono::microseconds> watchdogInterval();

} // namespace serve
