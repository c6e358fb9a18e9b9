// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace serve {

struct ConnectionRules {
    // From a connection's opening, or its last answer, to its next answer.
    std::chrono::milliseconds requestLimit;
    // Past this age, or at this many answers, a connection's answer is its last.
    std::chrono::milliseconds lifetime;
    unsigned requests;
    // Connections held at once.
    unsigned connections;
};

// The server's connections and what it allows them, on time handed in. A
// connection waiting between requests is idle; when more are open than
// `connections`, the idle one opened first gives way to the newcomer, so that
// clients that keep asking every few seconds cannot hold every place from a
// scrape (the newcomer itself is dropped when none is idle).
class ConnectionBook {
public:
    using Time = std::chrono::steady_clock::time_point;

    explicit ConnectionBook(const ConnectionRules& rules) : rules_(rules) {}

    // The socket to drop to make room, forgotten here, when there is none.
    std::optional<int> opened(int socket, Time now);
    // A request's head is in: whether its answer is to be the connection's last.
    bool asked(int socket, Time now);
    void answered(int socket, Time now);
    void closed(int socket);
    // The sockets whose request is not done within the limit, forgotten here.
    std::vector<int> overdue(Time now);

private:
    struct Open {
        Time opened;
        Time since;
        unsigned requests = 0;
        bool idle = false;
    };

    ConnectionRules rules_;
    std::map<int, Open> open_;
};

// A whole-request time-out for libmicrohttpd, which has only an idle one: a
// client that sends a header line a second is never idle. A connection's socket
// is shut down once the limit has passed since it opened or since its last
// request was answered, which ends it in the server's own thread; with the idle
// time-out shorter than the limit, every request has at least their difference.
// Sockets dropped to make room are shut down alike. The server says when a
// connection starts, asks, answers and closes (before it closes the socket, so
// that a number is never taken for a newer connection's).
class RequestDeadline {
public:
    explicit RequestDeadline(const ConnectionRules& rules);
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    void started(int socket);
    bool asked(int socket);
    void answered(int socket);
    void closed(int socket);

private:
    void watch();

    std::mutex mutex_;
    ConnectionBook book_;
    std::condition_variable woken_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace serve
