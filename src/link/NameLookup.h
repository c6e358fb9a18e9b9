// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"
#include "link/Sockets.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace links {

// The system's resolver, or a stand-in that a test hands in.
using Resolver = std::function<std::vector<sockets::Address>(
    const std::string& host, std::uint16_t port, std::string& error)>;

// The addresses of a host, found within `deadline` unless `stop` is raised first.
// A numeric host needs no name server. A name is looked up on a thread of its own,
// since the system's resolver waits on name servers for as long as they take (30 s
// and more when a plant's server is gone); a late answer is left to that thread.
// Throws LinkError: PortNotFound for a host the name servers do not know, Refused
// when they have not answered in time, Stopped.
std::vector<sockets::Address> lookUpHost(const std::string& host, std::uint16_t port,
                                         sockets::TimePoint deadline, const Flag* stop,
                                         const Resolver& resolver);

// How long a server waits at its start for the name of the address it listens on:
// long enough for a name server's usual retry (5 s), not for one that is gone.
inline constexpr std::chrono::seconds kListenLookupTime{10};

// The address a server listens on (the HTTP side's, a line's share): the first
// that lookUpHost gives within kListenLookupTime. Throws LinkError as it does.
sockets::Address lookUpListenAddress(const std::string& host, std::uint16_t port,
                                     const Resolver& resolver);

} // namespace links
