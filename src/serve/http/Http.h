// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/NameLookup.h"
#include "serve/Options.h"
#include "serve/Watchdog.h"
#include "serve/http/BodyPool.h"
#include "serve/http/LogBudget.h"
#include "serve/http/RequestDeadline.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

struct MHD_Daemon;

namespace serve {

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
};

using HttpHandler = std::function<HttpResponse(std::string_view method, std::string_view path)>;
using HttpLog = std::function<void(const std::string& line)>;

// A connection idle this long is closed; one whose request is not done this long
// after it opened (or after its last answer) is ended.
inline constexpr unsigned kHttpIdleSeconds = 5;
inline constexpr std::chrono::milliseconds kHttpRequestLimit{10000};

// What a server reachable from a network needs: HTTPS (the certificate and key
// as PEM text; empty: plain HTTP) and a login (users and their bcrypt hashes;
// none: every request is answered).
struct HttpSettings {
    std::string certPem;
    std::string keyPem;
    std::map<std::string, std::string> users;
    std::chrono::milliseconds requestLimit = kHttpRequestLimit;
    // Finds the listen address when it is a name.
    links::Resolver resolver = links::sockets::resolve;
};

// Connections at once, in all and from one client address; past them a new one
// is closed at once, so that one client cannot hold the server for another.
inline constexpr unsigned kHttpConnections = 256;
inline constexpr unsigned kHttpConnectionsPerAddress = 16;
// A small HTTP server on libmicrohttpd, accepting and answering from a thread of
// its own that `watchdog` (when given) watches as "the HTTP server": the handler
// is called for every request and must not wait for a line. The library's own
// messages go to `log`, at most a few a minute. Each body is sent from where the
// handler wrote it, and given to `bodies` (when given; it outlives the server) once
// sent.
class HttpServer {
public:
    // Throws HttpError when the address cannot be bound or TLS cannot be set up.
    HttpServer(const Listen& listen, HttpHandler handler, HttpSettings settings = {},
               HttpLog log = {}, Watchdog* watchdog = nullptr, BodyPool* bodies = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port bound: the one asked for, or the system's choice for port 0.
    int port() const { return port_; }

    // For the library's callbacks.
    HttpResponse answer(std::string_view method, std::string_view path) const;
    bool authorised(const char* user, const char* password) const;
    bool needsLogin() const { return !settings_.users.empty(); }
    void libraryMessage(const std::string& text);
    BodyPool* bodies() const { return bodies_; }
    RequestDeadline& deadline() { return deadline_; }

private:
    void serve(std::shared_ptr<Progress> progress);

    HttpHandler handler_;
    HttpSettings settings_;
    HttpLog log_;
    LogBudget budget_;
    RequestDeadline deadline_;
    BodyPool* bodies_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace serve
