#include "cli/TcpSocket.h"

#include "cli/Exit.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cli {

namespace {

int millisecondsUntil(TcpSocket::TimePoint deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool await(int fd, short events, TcpSocket::TimePoint deadline) {
    pollfd ready{fd, events, 0};
    while (true) {
        const int rc = poll(&ready, 1, millisecondsUntil(deadline));
        if (rc >= 0 || errno != EINTR) {
            return rc > 0;
        }
    }
}

// One address: 0 when connected, else why not.
int tryConnect(int fd, const addrinfo& address, TcpSocket::TimePoint deadline) {
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return errno;
    }
    if (!await(fd, POLLOUT, deadline)) {
        return ETIMEDOUT;
    }
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
}

} // namespace

TcpSocket::TcpSocket(const NetworkPort& port, const std::string& name,
                     std::chrono::milliseconds patience)
    : name_(name) {
    const TimePoint deadline = std::chrono::steady_clock::now() + patience;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved =
        getaddrinfo(port.host.c_str(), std::to_string(port.port).c_str(), &hints, &found);
    if (resolved != 0) {
        throw Failure(Exit::Port,
                      "cannot connect to " + name + ": host " + port.host + " unknown (" +
                          (resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved)) +
                          ")");
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    int error = 0;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        fd_ = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (fd_ < 0) {
            error = errno;
            continue;
        }
        error = tryConnect(fd_, *address, deadline);
        if (error == 0) {
            // Frames are small and each waits for its answer: send them at once.
            const int on = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return;
        }
        close(fd_);
        fd_ = -1;
    }
    throw Failure(Exit::Port, "cannot connect to " + name + ": " +
                                  (error == ETIMEDOUT ? "no answer within " +
                                                            std::to_string(patience.count()) + " ms"
                                                      : std::string(std::strerror(error))));
}

TcpSocket::~TcpSocket() {
    close(fd_);
}

bool TcpSocket::send(std::span<const std::uint8_t> bytes, TimePoint deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t rc =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (rc >= 0) {
            sent += static_cast<std::size_t>(rc);
        } else if (errno == EPIPE || errno == ECONNRESET) {
            return false;
        } else if (errno == EAGAIN) {
            if (!await(fd_, POLLOUT, deadline)) {
                throw Failure(Exit::Port, "port " + name_ + " failed: it takes no more data");
            }
        } else if (errno != EINTR) {
            throw Failure(Exit::Port, "port " + name_ + " failed: " + std::strerror(errno));
        }
    }
    return true;
}

TcpSocket::Received TcpSocket::receive(ByteArray& into, TimePoint deadline) {
    std::array<std::uint8_t, 512> chunk{};
    while (true) {
        if (!await(fd_, POLLIN, deadline)) {
            return Received::TimedOut;
        }
        const ssize_t got = recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (got > 0) {
            into.insert(into.end(), chunk.begin(), chunk.begin() + got);
            return Received::Data;
        }
        if (got == 0 || errno == ECONNRESET) {
            return Received::Closed;
        }
        if (errno != EAGAIN && errno != EINTR) {
            throw Failure(Exit::Port, "port " + name_ + " failed: " + std::strerror(errno));
        }
    }
}

} // namespace cli
