// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/RequestDeadline.h"

#include <sys/socket.h>

namespace serve {

namespace {

constexpr std::chrono::milliseconds kLook{250};

} // namespace

RequestDeadline::RequestDeadline(std::chrono::milliseconds limit)
    : limit_(limit), thread_([this] { watch(); }) {}

RequestDeadline::~RequestDeadline() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    woken_.notify_all();
    thread_.join();
}

void RequestDeadline::started(int socket) {
    std::lock_guard lock(mutex_);
    open_[socket] = std::chrono::steady_clock::now();
}

void RequestDeadline::answered(int socket) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(socket);
    if (it != open_.end()) {
        it->second = std::chrono::steady_clock::now();
    }
}

void RequestDeadline::closed(int socket) {
    std::lock_guard lock(mutex_);
    open_.erase(socket);
}

void RequestDeadline::watch() {
    std::unique_lock lock(mutex_);
    while (!woken_.wait_for(lock, kLook, [this] { return stop_; })) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = open_.begin(); it != open_.end();) {
            if (now - it->second >= limit_) {
                // Still the server's socket: it is forgotten here before it closes.
                shutdown(it->first, SHUT_RDWR);
                it = open_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

} // namespace serve
