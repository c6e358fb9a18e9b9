// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/share/ShareCounters.h"

namespace serve::share {

void ShareCounters::count(const std::string& peer, const char* outcome) {
    const std::string host = peer.substr(0, peer.rfind(':'));
    const std::lock_guard lock(mutex_);
    ++status_.requests[{host, outcome}];
}

void ShareCounters::waited(std::chrono::duration<double> wait) {
    const std::lock_guard lock(mutex_);
    status_.wait.add(wait);
}

void ShareCounters::clientsFrom(std::function<std::vector<std::string>()> clients) {
    const std::lock_guard lock(mutex_);
    clients_ = std::move(clients);
}

ShareStatus ShareCounters::snapshot(const std::string& address) const {
    std::function<std::vector<std::string>()> clients;
    ShareStatus out;
    {
        const std::lock_guard lock(mutex_);
        out = status_;
        clients = clients_;
    }
    out.address = address;
    // Called with the lock released: the share server calls count() while holding its own mutex,
    // which its clients() also takes, so asking under this lock could deadlock.
    if (clients) {
        out.clients = clients();
    }
    return out;
}

} // namespace serve::share
