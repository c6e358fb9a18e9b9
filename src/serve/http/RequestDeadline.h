// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace serve {

// A whole-request time-out for libmicrohttpd, which has only an idle one: a
// client that sends a header line a second is never idle. A connection's socket
// is shut down once `limit` has passed since it opened or since its last request
// was answered, which ends it in the server's own thread; with the idle time-out
// shorter than `limit`, every request has at least their difference. The server
// says when a connection starts, answers and closes (before it closes the
// socket, so that a number is never taken for a newer connection's).
class RequestDeadline {
public:
    explicit RequestDeadline(std::chrono::milliseconds limit);
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    void started(int socket);
    void answered(int socket);
    void closed(int socket);

private:
    void watch();

    std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable woken_;
    std::map<int, std::chrono::steady_clock::time_point> open_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace serve
