// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/Http.h"

#include "link/Fault.h"
#include "serve/http/BasicAuth.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <vector>

namespace serve {

namespace {

// Runs a libmicrohttpd daemon on a thread of its own and turns each request into one reply. The
// library calls answer(), which collects the request, passes it through respond() for the method,
// the login and the handler in that order, and gives the reply to queue(). The connection and
// completion callbacks tell the RequestDeadline what each socket is doing, and every callback
// finds its server through the context pointer. Requests are served inside MHD_run_wait() in
// serve(), so the destructor joins that thread before it stops the daemon.
constexpr int kLibraryLinesAMinute = 5;
// The longest the server's thread waits for the network between turns: the most
// a stop waits for it.
constexpr std::chrono::milliseconds kTurn{200};
constexpr const char* kRealm = "tmctl-serve";

// A body in the library's hands until it is sent, then back to the pool.
struct SentBody {
    std::string text;
    BodyPool* pool;
};

// The library calls this once it has finished with the buffer, the earliest moment the text may
// move on to the pool. Without a pool the text is freed along with its holder.
void bodySent(void* held) {
    auto* body = static_cast<SentBody*>(held);
    if (body->pool != nullptr) {
        body->pool->give(std::move(body->text));
    }
    delete body;
}

// Takes the reply over: from its creation on, the response owns the SentBody, and bodySent()
// releases it however the sending ends. Only when the creation fails must it be deleted here.
MHD_Result queue(MHD_Connection* connection, HttpResponse reply, bool last, BodyPool* pool) {
    // Not copied: a copy of a 1.1 MiB page is as many fresh pages again.
    auto* body = new SentBody{std::move(reply.body), pool};
    // The response points into the string's own memory, so the SentBody must stay where it is and
    // unchanged until bodySent() runs.
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->text.size(), body->text.data(), &bodySent, body);
    if (response == nullptr) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    // Retry-After names one period of the login's budget, 20 s, after which one more attempt is
    // allowed.
    if (reply.status == MHD_HTTP_TOO_MANY_REQUESTS) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER,
                                std::to_string(kLoginFailureEvery.count()).c_str());
    }
    if (last) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    // A 401 takes the library's own call, which adds the WWW-Authenticate challenge with the
    // realm.
    const MHD_Result queued =
        reply.status == MHD_HTTP_UNAUTHORIZED
            ? MHD_queue_basic_auth_fail_response(connection, kRealm, response)
            : MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Gives up this function's reference only: a queued response lives on until it is sent. Had
    // the queueing failed, this would be the last reference, and the body would be released here.
    MHD_destroy_response(response);
    return queued;
}

int socketOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info == nullptr ? -1 : info->connect_fd;
}

// The key comes from the peer of the TCP connection, so clients behind one proxy share one budget
// of wrong passwords.
std::string clientOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return clientKey(info == nullptr ? nullptr : info->client_addr);
}

bool served(std::string_view method) {
    return method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD;
}

// Called more than once for a GET or HEAD: the first time with *state null, when nothing is
// queued, and then again for the answer. Other methods are answered in the first call.
MHD_Result answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t*, void** state) {
    auto* server = static_cast<HttpServer*>(context);
    // The first call announces the request, its head in: a GET or HEAD has no body to
    // wait for, and another method is answered before its body is read (and the
    // connection closed, its body unread), whatever that body.
    static int lastAnswer;
    static int moreToCome;
    // The deadline is asked once per request, and its verdict must last until the later call. It
    // is kept as the address of one of the two statics, whose values are never used, so there is
    // nothing to allocate or free.
    if (*state == nullptr) {
        const bool last = server->deadline().asked(socketOf(connection));
        *state = last ? &lastAnswer : &moreToCome;
        if (served(method)) {
            return MHD_YES;
        }
    }
    const bool last = *state == &lastAnswer || !served(method);
    const char* authorization =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    // The method, path and authorization are views of the library's strings, valid during this
    // call; the request must not be kept beyond it.
    const HttpRequest request{
        method, url,
        authorization == nullptr ? std::nullopt : std::optional<std::string_view>(authorization),
        clientOf(connection)};
    HttpResponse reply = server->answer(request);
    // Only a 200's body goes to the pool, so that a short error text never takes the place of a
    // page's buffer.
    BodyPool* pool = reply.status == MHD_HTTP_OK ? server->bodies() : nullptr;
    return queue(connection, std::move(reply), last, pool);
}

// The system reuses descriptor numbers, so the deadline must hear of each close as well as each
// start, or a new connection could inherit an old one's times.
void connectionChange(void* context, MHD_Connection* connection, void**,
                      MHD_ConnectionNotificationCode code) {
    RequestDeadline& deadline = static_cast<HttpServer*>(context)->deadline();
    const int socket = socketOf(connection);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        deadline.started(socket);
    } else {
        deadline.closed(socket);
    }
}

// Runs when a request is over, whether its answer was sent in full or broken off; the reason is
// not looked at.
void requestDone(void* context, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    static_cast<HttpServer*>(context)->deadline().answered(socketOf(connection));
}

// Cuts a message at 511 characters and strips its line ends, so that the log gets bare text.
void libraryLog(void* context, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    static_cast<HttpServer*>(context)->libraryMessage(line);
}

} // namespace

// The method is checked before the login, so a POST costs no bcrypt, and the handler is not
// reached unless the login allows it or none is needed.
HttpResponse respond(const HttpRequest& request, Logins& logins, const HttpHandler& handler,
                     Logins::Time now) {
    constexpr const char* kText = "text/plain; charset=utf-8";
    if (!served(request.method)) {
        return {MHD_HTTP_METHOD_NOT_ALLOWED, kText, "method not allowed: GET or HEAD\n"};
    }
    if (logins.needed()) {
        switch (logins.check(request.authorization, request.client, now)) {
        case Logins::Verdict::Allowed:
            break;
        case Logins::Verdict::Refused:
            return {MHD_HTTP_UNAUTHORIZED, kText, "a user and password are needed\n"};
        case Logins::Verdict::Throttled:
            return {MHD_HTTP_TOO_MANY_REQUESTS, kText,
                    "too many wrong passwords from this address: try again later\n"};
        }
    }
    return handler(request.method, request.path);
}

// The logins and the deadline are built from settings_, not from the parameter, which has been
// moved from by then. This relies on settings_ being declared before them in the class.
HttpServer::HttpServer(const Listen& listen, HttpHandler handler, HttpSettings settings,
                       HttpLog log, Watchdog* watchdog, BodyPool* bodies)
    : handler_(std::move(handler)), settings_(std::move(settings)), log_(std::move(log)),
      budget_(kLibraryLinesAMinute), logins_(settings_.users),
      deadline_({settings_.requestLimit, settings_.connectionLifetime,
                 settings_.requestsPerConnection, kHttpConnections}),
      bodies_(bodies) {
    // An IPv6 address is put in brackets to keep its colons apart from the port's: ::1 with port
    // 8080 reads [::1]:8080.
    const std::string where =
        (listen.host.find(':') != std::string::npos ? "[" + listen.host + "]" : listen.host) + ":" +
        std::to_string(listen.port);
    // epoll where there is one: select() cannot watch a socket numbered past 1023.
    // The loop is ours, so that the watchdog sees it turn.
    unsigned flags = MHD_USE_AUTO | MHD_USE_ERROR_LOG;
    sockaddr_storage address{};
    // An empty host means every local address, with IPv4 and IPv6 on one socket.
    if (listen.host.empty()) {
        flags |= MHD_USE_DUAL_STACK;
    } else {
        links::sockets::Address found;
        try {
            found = links::lookUpListenAddress(listen.host, listen.port, settings_.resolver);
        } catch (const links::LinkError& error) {
            throw HttpError("cannot listen on " + where + ": " + error.what());
        }
        std::memcpy(&address, found.bytes.data(), std::min(found.length, sizeof address));
        if (found.family == AF_INET6) {
            flags |= MHD_USE_IPv6;
        }
    }
    // An array, because the address and TLS entries are added only when they apply, which one
    // variadic call cannot express. The connection limit comes to 256 + 16 = 272.
    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_CONNECTION_TIMEOUT, kHttpIdleSeconds, nullptr},
        // Room to take a new connection in while an idle one gives way to it.
        {MHD_OPTION_CONNECTION_LIMIT, kHttpConnections + kHttpConnectionsPerAddress, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kHttpConnectionsPerAddress, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&connectionChange), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&requestDone), this},
    };
    if (!listen.host.empty()) {
        options.push_back({MHD_OPTION_SOCK_ADDR, 0, &address});
    }
    if (!settings_.certPem.empty()) {
        if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
            throw HttpError("cannot serve HTTPS: libmicrohttpd was built without TLS");
        }
        // The library is given pointers to the PEM text. It lies in settings_, a member, and so
        // outlives the daemon.
        flags |= MHD_USE_TLS;
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, settings_.keyPem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, settings_.certPem.data()});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kHttpsPriorities)});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // The two null pointers stand for no accept policy: the limits above alone decide who may
    // connect.
    daemon_ = MHD_start_daemon(flags, static_cast<std::uint16_t>(listen.port), nullptr, nullptr,
                               &serve::answer, this,
                               // First, so that no message goes to standard error unasked.
                               MHD_OPTION_EXTERNAL_LOGGER, &libraryLog, this, MHD_OPTION_ARRAY,
                               options.data(), MHD_OPTION_END);
    // The thread has not been started yet, so throwing leaves nothing to join; the destructor does
    // not run for a constructor that throws.
    if (daemon_ == nullptr) {
        throw HttpError("cannot listen on " + where +
                        (settings_.certPem.empty()
                             ? " (in use, or not this host's address)"
                             : " (in use, not this host's address, or the TLS certificate and "
                               "key do not fit)"));
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : listen.port;
    // Started last, since serve() and the callbacks it drives use daemon_ and the other members.
    thread_ = std::thread([this, progress = watchdog != nullptr ? watchdog->watch("the HTTP server")
                                                                : nullptr] { serve(progress); });
}

// The loop sees stop_ at its next turn. The join must come first, as the daemon may not be stopped
// while another thread runs it. Stopping it can still call connectionChange() for open
// connections, which is why it happens here, with the members alive.
HttpServer::~HttpServer() {
    if (thread_.joinable()) {
        stop_ = true;
        thread_.join();
    }
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
    }
}

void HttpServer::serve(std::shared_ptr<Progress> progress) {
    // A server that cannot run says nothing more, for the watchdog to see.
    bool running = true;
    while (!stop_) {
        // Each turn promises the watchdog a sign of life for the end of the wait. After a failed
        // turn the promise is not renewed until a later one succeeds.
        if (progress && running) {
            progress->waitingUntil(std::chrono::steady_clock::now() + kTurn);
        }
        running = MHD_run_wait(daemon_, static_cast<std::int32_t>(kTurn.count())) == MHD_YES;
        if (!running) {
            // A failing call may return at once; without this pause the loop would spin.
            std::this_thread::sleep_for(kTurn);
        }
    }
}

// The steady clock keeps the login's budget unaffected by changes of the wall clock.
HttpResponse HttpServer::answer(const HttpRequest& request) {
    return respond(request, logins_, handler_, std::chrono::steady_clock::now());
}

void HttpServer::libraryMessage(const std::string& text) {
    if (!log_) {
        return;
    }
    if (const auto line = budget_.pass("http: " + text, std::chrono::steady_clock::now())) {
        log_(*line);
    }
}

} // namespace serve
