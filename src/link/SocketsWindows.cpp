// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Sockets.h"

#include "link/WindowsError.h"
#include "link/Winsock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace links::sockets {

namespace {

Error errorOf(int code) {
    Error error;
    error.code = code;
    error.refused = code == WSAECONNREFUSED;
    error.closed = code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAESHUTDOWN;
    error.wouldBlock = code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
    return error;
}

SOCKET raw(Handle socket) {
    return static_cast<SOCKET>(socket);
}

std::vector<Address> lookUp(const std::string& host, std::uint16_t port, int flags,
                            std::string* error) {
    if (!startWinsock()) {
        if (error != nullptr) {
            *error = "Winsock did not start";
        }
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        // gai_strerror's text lives in one buffer for every thread; the lookups run
        // on threads of their own.
        if (error != nullptr) {
            *error = windowsErrorText(static_cast<unsigned long>(rc));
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
        char text[NI_MAXHOST] = {};
        if (getnameinfo(each->ai_addr, static_cast<socklen_t>(each->ai_addrlen), text, sizeof text,
                        nullptr, 0, NI_NUMERICHOST) == 0) {
            address.text = text;
        }
        out.push_back(std::move(address));
    }
    return out;
}

const sockaddr* rawAddress(const Address& address) {
    return reinterpret_cast<const sockaddr*>(address.bytes.data());
}

} // namespace

std::string Error::text() const {
    return windowsErrorText(static_cast<unsigned long>(code));
}

std::vector<Address> resolve(const std::string& host, std::uint16_t port, std::string& error) {
    return lookUp(host, port, 0, &error);
}

std::vector<Address> resolveNumeric(const std::string& host, std::uint16_t port) {
    return lookUp(host, port, AI_NUMERICHOST, nullptr);
}

Handle open(const Address& address, Error& error) {
    if (!startWinsock()) {
        error = errorOf(WSANOTINITIALISED);
        return kNoSocket;
    }
    const SOCKET socket = ::socket(address.family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        error = errorOf(WSAGetLastError());
        return kNoSocket;
    }
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    return static_cast<Handle>(socket);
}

void close(Handle socket) {
    if (socket != kNoSocket) {
        closesocket(raw(socket));
    }
}

bool startConnect(Handle socket, const Address& address, Error& error) {
    if (connect(raw(socket), rawAddress(address), static_cast<int>(address.length)) == 0) {
        return true;
    }
    const int code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK) {
        return true;
    }
    error = errorOf(code);
    return false;
}

Error connectResult(Handle socket) {
    int code = 0;
    int size = sizeof code;
    getsockopt(raw(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size);
    return errorOf(code);
}

void sendAtOnce(Handle socket) {
    const BOOL on = TRUE;
    setsockopt(raw(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

// select() rather than WSAPoll: before Windows 10 2004, WSAPoll never reported a
// refused connect, which select() shows in its exception set.
Ready waitFor(Handle socket, bool write, std::span<const Flag* const> flags, TimePoint deadline) {
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (const Flag* flag : flags) {
        if (flag != nullptr) {
            if (flag->raised()) {
                return Ready::Flagged;
            }
            if (flag->handle() != kNoSocket) {
                FD_SET(raw(flag->handle()), &readable);
            }
        }
    }
    if (socket != kNoSocket) {
        FD_SET(raw(socket), write ? &writable : &readable);
        FD_SET(raw(socket), &failed);
    }
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    if (readable.fd_count + writable.fd_count == 0) {
        // Nothing to watch (flags without their sockets): select() would refuse.
        std::this_thread::sleep_for(left);
        return Ready::TimedOut;
    }
    const auto micro = std::chrono::ceil<std::chrono::microseconds>(left).count();
    timeval wait{static_cast<long>(std::min<long long>(micro / 1000000, 1 << 30)),
                 static_cast<long>(micro % 1000000)};
    const int rc = select(0, &readable, &writable, &failed, &wait);
    if (rc <= 0) {
        return Ready::TimedOut;
    }
    for (const Flag* flag : flags) {
        if (flag != nullptr && flag->handle() != kNoSocket &&
            FD_ISSET(raw(flag->handle()), &readable)) {
            return Ready::Flagged;
        }
    }
    return Ready::Yes;
}

long send(Handle socket, std::span<const std::uint8_t> bytes, Error& error) {
    const int rc = ::send(raw(socket), reinterpret_cast<const char*>(bytes.data()),
                          static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), 0);
    if (rc == SOCKET_ERROR) {
        error = errorOf(WSAGetLastError());
        return -1;
    }
    return rc;
}

long receive(Handle socket, std::span<std::uint8_t> into, Error& error) {
    const int rc = recv(raw(socket), reinterpret_cast<char*>(into.data()),
                        static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30)), 0);
    if (rc == SOCKET_ERROR) {
        error = errorOf(WSAGetLastError());
        return -1;
    }
    return rc;
}

} // namespace links::sockets
