// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace links::sockets {

namespace {

Error errorOf(int code) {
    Error error;
    error.code = code;
    error.refused = code == ECONNREFUSED;
    error.closed = code == ECONNRESET || code == EPIPE;
    error.wouldBlock = code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS;
    return error;
}

std::vector<Address> lookUp(const std::string& host, std::uint16_t port, int flags,
                            std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        if (error != nullptr) {
            *error = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
        }
        return {};
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    std::vector<Address> out;
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
        Address address;
        address.family = each->ai_family;
        address.length = std::min<std::size_t>(each->ai_addrlen, address.bytes.size());
        std::memcpy(address.bytes.data(), each->ai_addr, address.length);
        std::array<char, NI_MAXHOST> text{};
        if (getnameinfo(each->ai_addr, each->ai_addrlen, text.data(), text.size(), nullptr, 0,
                        NI_NUMERICHOST) == 0) {
            address.text = text.data();
        }
        out.push_back(std::move(address));
    }
    return out;
}

const sockaddr* raw(const Address& address) {
    return reinterpret_cast<const sockaddr*>(address.bytes.data());
}

int millisecondsUntil(TimePoint deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

} // namespace

std::string Error::text() const {
    return std::strerror(code);
}

std::vector<Address> resolve(const std::string& host, std::uint16_t port, std::string& error) {
    return lookUp(host, port, 0, &error);
}

std::vector<Address> resolveNumeric(const std::string& host, std::uint16_t port) {
    return lookUp(host, port, AI_NUMERICHOST, nullptr);
}

Handle open(const Address& address, Error& error) {
    const int fd = socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errorOf(errno);
        return kNoSocket;
    }
    return fd;
}

void close(Handle socket) {
    if (socket != kNoSocket) {
        ::close(static_cast<int>(socket));
    }
}

bool startConnect(Handle socket, const Address& address, Error& error) {
    if (connect(static_cast<int>(socket), raw(address), static_cast<socklen_t>(address.length)) ==
            0 ||
        errno == EINPROGRESS) {
        return true;
    }
    error = errorOf(errno);
    return false;
}

Error connectResult(Handle socket) {
    int code = 0;
    socklen_t size = sizeof code;
    getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &code, &size);
    return errorOf(code);
}

void sendAtOnce(Handle socket) {
    const int on = 1;
    setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Ready waitFor(Handle socket, bool write, std::span<const Flag* const> flags, TimePoint deadline) {
    std::vector<pollfd> watched;
    for (const Flag* flag : flags) {
        if (flag != nullptr) {
            if (flag->raised()) {
                return Ready::Flagged;
            }
            watched.push_back({static_cast<int>(flag->handle()), POLLIN, 0});
        }
    }
    const std::size_t flagCount = watched.size();
    if (socket != kNoSocket) {
        watched.push_back(
            {static_cast<int>(socket), static_cast<short>(write ? POLLOUT : POLLIN), 0});
    }
    while (true) {
        const int rc = poll(watched.data(), watched.size(), millisecondsUntil(deadline));
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc <= 0) {
            return Ready::TimedOut;
        }
        for (std::size_t i = 0; i < flagCount; ++i) {
            if (watched[i].revents != 0) {
                return Ready::Flagged;
            }
        }
        return Ready::Yes;
    }
}

long send(Handle socket, std::span<const std::uint8_t> bytes, Error& error) {
    while (true) {
        const ssize_t rc = ::send(static_cast<int>(socket), bytes.data(), bytes.size(),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (rc >= 0) {
            return rc;
        }
        if (errno != EINTR) {
            error = errorOf(errno);
            return -1;
        }
    }
}

long receive(Handle socket, std::span<std::uint8_t> into, Error& error) {
    while (true) {
        const ssize_t rc = recv(static_cast<int>(socket), into.data(), into.size(), MSG_DONTWAIT);
        if (rc >= 0) {
            return rc;
        }
        if (errno != EINTR) {
            error = errorOf(errno);
            return -1;
        }
    }
}

} // namespace links::sockets
