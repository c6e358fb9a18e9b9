// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/RequestDeadline.h"

#include <sys/socket.h>

namespace serve {

namespace {

// Cuts off connections that take too long or are too many. ConnectionBook only decides which
// sockets must go; RequestDeadline guards it with one mutex, supplies the time and calls shutdown,
// leaving the close to the server. A thread looks for overdue sockets at this interval, so one may
// outlive its limit by about 250 ms.
constexpr std::chrono::milliseconds kLook{250};

} // namespace

std::optional<int> ConnectionBook::opened(int socket, Time now) {
    // Replaces any entry left under the same number. The newcomer is not idle, so the search below
    // passes over it.
    open_[socket] = Open{now, now};
    if (open_.size() <= rules_.connections) {
        return std::nullopt;
    }
    auto drop = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        // Only answered() sets `idle`, so a connection still waiting for its first answer is never
        // picked here.
        if (it->second.idle && (drop == open_.end() || it->second.opened < drop->second.opened)) {
            drop = it;
        }
    }
    if (drop == open_.end()) {
        drop = open_.find(socket);
    }
    const int dropped = drop->first;
    open_.erase(drop);
    return dropped;
}

bool ConnectionBook::asked(int socket, Time now) {
    const auto it = open_.find(socket);
    if (it == open_.end()) {
        // A socket already dropped from the book gets no further request.
        return true;
    }
    it->second.idle = false;
    ++it->second.requests;
    // The present request is counted already: with a limit of 100, the hundredth returns true.
    // `since` is left alone, so the time limit runs on.
    return it->second.requests >= rules_.requests || now - it->second.opened >= rules_.lifetime;
}

void ConnectionBook::answered(int socket, Time now) {
    const auto it = open_.find(socket);
    if (it != open_.end()) {
        it->second.since = now;
        it->second.idle = true;
    }
}

void ConnectionBook::closed(int socket) {
    open_.erase(socket);
}

std::vector<int> ConnectionBook::overdue(Time now) {
    std::vector<int> late;
    for (auto it = open_.begin(); it != open_.end();) {
        if (now - it->second.since >= rules_.requestLimit) {
            late.push_back(it->first);
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    return late;
}

// `thread_` is declared last, so the mutex, the book and `stop_` exist before watch() uses them.
RequestDeadline::RequestDeadline(const ConnectionRules& rules)
    : book_(rules), thread_([this] { watch(); }) {}

RequestDeadline::~RequestDeadline() {
    {
        // The lock is released before join(), since watch() needs it to wake and see `stop_`.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    woken_.notify_all();
    thread_.join();
}

void RequestDeadline::started(int socket) {
    std::lock_guard lock(mutex_);
    if (const auto drop = book_.opened(socket, std::chrono::steady_clock::now())) {
        // Still under the lock: closed() has to wait, so the server cannot close the socket and
        // free its number in between.
        shutdown(*drop, SHUT_RDWR);
    }
}

bool RequestDeadline::asked(int socket) {
    std::lock_guard lock(mutex_);
    return book_.asked(socket, std::chrono::steady_clock::now());
}

void RequestDeadline::answered(int socket) {
    std::lock_guard lock(mutex_);
    book_.answered(socket, std::chrono::steady_clock::now());
}

void RequestDeadline::closed(int socket) {
    std::lock_guard lock(mutex_);
    book_.closed(socket);
}

void RequestDeadline::watch() {
    std::unique_lock lock(mutex_);
    while (!woken_.wait_for(lock, kLook, [this] { return stop_; })) {
        // Still the server's sockets: they are forgotten in the book before they close.
        for (const int socket : book_.overdue(std::chrono::steady_clock::now())) {
            shutdown(socket, SHUT_RDWR);
        }
    }
}

} // namespace serve
