#pragma once

#include "serve/Options.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

struct MHD_Daemon;

namespace serve {

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
};

using HttpHandler = std::function<HttpResponse(std::string_view method, std::string_view path)>;

// A small HTTP server on libmicrohttpd, answering from its own thread: the
// handler is called for every request and must not wait for a line.
class HttpServer {
public:
    // Throws HttpError when the address cannot be bound.
    HttpServer(const Listen& listen, HttpHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port bound: the one asked for, or the system's choice for port 0.
    int port() const { return port_; }

private:
    HttpHandler handler_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
};

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace serve
