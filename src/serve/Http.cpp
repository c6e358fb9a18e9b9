#include "serve/Http.h"

#include <microhttpd.h>

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace serve {

namespace {

MHD_Result answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t*, void** state) {
    // The first call announces the request; a GET or HEAD has no body to wait for.
    if (*state == nullptr) {
        static int announced;
        *state = &announced;
        return MHD_YES;
    }
    const HttpResponse reply = (*static_cast<HttpHandler*>(context))(method, url);
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

} // namespace

HttpServer::HttpServer(const Listen& listen, HttpHandler handler) : handler_(std::move(handler)) {
    const std::string where =
        (listen.host.find(':') != std::string::npos ? "[" + listen.host + "]" : listen.host) + ":" +
        std::to_string(listen.port);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    sockaddr_storage address{};
    if (listen.host.empty()) {
        flags |= MHD_USE_DUAL_STACK;
    } else {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(listen.port);
        if (const int error = getaddrinfo(listen.host.c_str(), port.c_str(), &hints, &found);
            error != 0) {
            throw HttpError("cannot listen on " + where + ": " + gai_strerror(error));
        }
        std::memcpy(&address, found->ai_addr, found->ai_addrlen);
        if (found->ai_family == AF_INET6) {
            flags |= MHD_USE_IPv6;
        }
        freeaddrinfo(found);
    }
    daemon_ = MHD_start_daemon(
        flags, static_cast<std::uint16_t>(listen.port), nullptr, nullptr, &answer, &handler_,
        MHD_OPTION_CONNECTION_TIMEOUT, 10U, MHD_OPTION_SOCK_ADDR,
        listen.host.empty() ? nullptr : reinterpret_cast<sockaddr*>(&address), MHD_OPTION_END);
    if (daemon_ == nullptr) {
        throw HttpError("cannot listen on " + where + " (in use, or not this host's address)");
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : listen.port;
}

HttpServer::~HttpServer() {
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
    }
}

} // namespace serve
