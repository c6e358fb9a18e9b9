// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/NameLookup.h"
#include "serve/Options.h"
#include "serve/Watchdog.h"
#include "serve/http/BasicAuth.h"
#include "serve/http/BodyPool.h"
#include "serve/http/LogBudget.h"
#include "serve/http/RequestDeadline.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
// A keep-alive connection's answer past this age, or its 100th, is its last (it
// carries "Connection: close"). Prometheus asks every 15 s by default: its
// connection serves four scrapes and is opened again once a minute, one TCP and
// TLS handshake of a few ms; a client that keeps asking holds a place a minute
// (and its last request's limit), never for good.
inline constexpr std::chrono::milliseconds kHttpConnectionLifetime{60000};
inline constexpr unsigned kHttpRequestsPerConnection = 100;
// TLS 1.2 and 1.3 only, with forward-secret key exchanges (ECDHE, DHE; no RSA
// key transport), as Prometheus's exporter toolkit defaults to; the server's
// order of ciphers first.
inline constexpr const char* kHttpsPriorities =
    "SECURE:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-RSA:%SERVER_PRECEDENCE";

// What a server reachable from a network needs: HTTPS (the certificate and key
// as PEM text; empty: plain HTTP) and a login (users and their bcrypt hashes;
// none: every request is answered).
struct HttpSettings {
    std::string certPem;
    std::string keyPem;
    std::map<std::string, std::string> users;
    std::chrono::milliseconds requestLimit = kHttpRequestLimit;
    std::chrono::milliseconds connectionLifetime = kHttpConnectionLifetime;
    unsigned requestsPerConnection = kHttpRequestsPerConnection;
    // Finds the listen address when it is a name.
    links::Resolver resolver = links::sockets::resolve;
};

// Connections at once, in all and from one client address, so that one client
// cannot hold the server for another. Past the first, the idle connection opened
// first is dropped for a new one (or the new one, when none is idle); past the
// second, a new one is closed at once.
inline constexpr unsigned kHttpConnections = 256;
inline constexpr unsigned kHttpConnectionsPerAddress = 16;

// A request as the server has it once its head is in.
struct HttpRequest {
    std::string_view method;
    std::string_view path;
    std::optional<std::string_view> authorization;
    std::string client; // clientKey
};

// 405 for any method but GET and HEAD (before a body is read), the login's 401
// or 429 when `logins` needs one, else the handler's answer.
HttpResponse respond(const HttpRequest& request, Logins& logins, const HttpHandler& handler,
                     Logins::Time now);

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
    HttpResponse answer(const HttpRequest& request);
    void libraryMessage(const std::string& text);
    BodyPool* bodies() const { return bodies_; }
    RequestDeadline& deadline() { return deadline_; }

private:
    void serve(std::shared_ptr<Progress> progress);

    HttpHandler handler_;
    HttpSettings settings_;
    HttpLog log_;
    LogBudget budget_;
    Logins logins_;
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
