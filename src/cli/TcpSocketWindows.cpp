#include "cli/TcpSocket.h"

#include "cli/Exit.h"
#include "cli/WindowsError.h"

#include <array>
#include <memory>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace cli {

namespace {

// Winsock works only once started, and is started once for the whole run.
void startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        throw Failure(Exit::Port, "the network cannot be used: Winsock did not start");
    }
}

SOCKET handle(int fd) {
    return static_cast<SOCKET>(fd);
}

int millisecondsUntil(TcpSocket::TimePoint deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// Waits for `events` on the socket until the deadline; false when it passed first.
bool await(SOCKET socket, short events, TcpSocket::TimePoint deadline) {
    WSAPOLLFD ready{socket, events, 0};
    return WSAPoll(&ready, 1, millisecondsUntil(deadline)) > 0;
}

// One address: 0 when connected, else why not.
int tryConnect(SOCKET socket, const addrinfo& address, TcpSocket::TimePoint deadline) {
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        return 0;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
        return error;
    }
    // A refused connection shows as an error event, not as writable.
    if (!await(socket, POLLWRNORM, deadline)) {
        return WSAETIMEDOUT;
    }
    int outcome = 0;
    int size = sizeof outcome;
    getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&outcome), &size);
    return outcome;
}

} // namespace

TcpSocket::TcpSocket(const NetworkPort& port, const std::string& name,
                     std::chrono::milliseconds patience)
    : name_(name) {
    startWinsock();
    const TimePoint deadline = std::chrono::steady_clock::now() + patience;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved =
        getaddrinfo(port.host.c_str(), std::to_string(port.port).c_str(), &hints, &found);
    if (resolved != 0) {
        throw Failure(Exit::Port, "cannot connect to " + name + ": host " + port.host +
                                      " unknown (" + windowsErrorText(resolved) + ")");
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    int error = 0;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const SOCKET socket =
            ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (socket == INVALID_SOCKET) {
            error = WSAGetLastError();
            continue;
        }
        u_long nonBlocking = 1;
        ioctlsocket(socket, FIONBIO, &nonBlocking);
        fd_ = static_cast<int>(socket);
        error = tryConnect(socket, *address, deadline);
        if (error == 0) {
            // Frames are small and each waits for its answer: send them at once.
            const BOOL on = TRUE;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                       sizeof on);
            return;
        }
        closesocket(socket);
        fd_ = -1;
    }
    throw Failure(Exit::Port,
                  "cannot connect to " + name + ": " +
                      (error == WSAETIMEDOUT
                           ? "no answer within " + std::to_string(patience.count()) + " ms"
                           : windowsErrorText(static_cast<unsigned long>(error))));
}

TcpSocket::~TcpSocket() {
    if (fd_ >= 0) {
        closesocket(handle(fd_));
    }
}

bool TcpSocket::send(std::span<const std::uint8_t> bytes, TimePoint deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int rc = ::send(handle(fd_), reinterpret_cast<const char*>(bytes.data() + sent),
                              static_cast<int>(bytes.size() - sent), 0);
        if (rc >= 0) {
            sent += static_cast<std::size_t>(rc);
            continue;
        }
        const int error = WSAGetLastError();
        if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN) {
            return false;
        }
        if (error != WSAEWOULDBLOCK) {
            throw Failure(Exit::Port, "port " + name_ + " failed: " +
                                          windowsErrorText(static_cast<unsigned long>(error)));
        }
        if (!await(handle(fd_), POLLWRNORM, deadline)) {
            throw Failure(Exit::Port, "port " + name_ + " failed: it takes no more data");
        }
    }
    return true;
}

TcpSocket::Received TcpSocket::receive(ByteArray& into, TimePoint deadline) {
    std::array<char, 512> chunk{};
    while (true) {
        if (!await(handle(fd_), POLLRDNORM, deadline)) {
            return Received::TimedOut;
        }
        const int got = recv(handle(fd_), chunk.data(), static_cast<int>(chunk.size()), 0);
        if (got > 0) {
            into.insert(into.end(), chunk.begin(), chunk.begin() + got);
            return Received::Data;
        }
        if (got == 0) {
            return Received::Closed;
        }
        const int error = WSAGetLastError();
        if (error == WSAECONNRESET || error == WSAECONNABORTED) {
            return Received::Closed;
        }
        if (error != WSAEWOULDBLOCK) {
            throw Failure(Exit::Port, "port " + name_ + " failed: " +
                                          windowsErrorText(static_cast<unsigned long>(error)));
        }
    }
}

} // namespace cli
