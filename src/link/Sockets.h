// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The few calls the TCP client makes of the system's sockets, so that each system
// has them in a file of its own (SocketsPosix.cpp here) and the client's policies
// are written once. Everything is non-blocking; waits take a deadline and flags.
namespace links::sockets {

using TimePoint = std::chrono::steady_clock::time_point;
using Handle = std::intptr_t;
inline constexpr Handle kNoSocket = -1;

// One address of a host, as the resolver gives it.
struct Address {
    int family = 0;
    std::array<std::uint8_t, 128> bytes{};
    std::size_t length = 0;
    std::string text; // "10.0.0.7", "fd00::7", for messages
};

// The system's name lookup, blocking for as long as the name servers take: called
// only from a thread that may wait (see NameLookup.h). Empty with `error` set when
// the host is unknown or the lookup failed.
std::vector<Address> resolve(const std::string& host, std::uint16_t port, std::string& error);
// The same without asking any name server: the addresses of a numeric host, or
// nothing for a name.
std::vector<Address> resolveNumeric(const std::string& host, std::uint16_t port);

// Why an operation failed, in the system's words, and what the client must tell
// apart.
struct Error {
    int code = 0;
    bool refused = false; // nothing listens there
    bool closed = false;  // the peer reset or closed the connection
    bool wouldBlock = false;
    std::string text() const;
};

// A stream socket for the address's family, or kNoSocket with `error`.
Handle open(const Address& address, Error& error);
void close(Handle socket);
// Starts a connect: true when it completed or is under way; then waitFor(write)
// and connectResult() tell how it ended.
bool startConnect(Handle socket, const Address& address, Error& error);
Error connectResult(Handle socket);
// Small frames that each wait for their answer go at once, not when Nagle sees fit.
void sendAtOnce(Handle socket);

enum class Ready { Yes, TimedOut, Flagged };
// Waits until the socket can be read (or written), a flag is raised, or the
// deadline passes. kNoSocket waits for the flags alone.
Ready waitFor(Handle socket, bool write, std::span<const Flag* const> flags, TimePoint deadline);

// Bytes sent or received without waiting; -1 with `error` set. receive() gives 0
// when the peer has closed.
long send(Handle socket, std::span<const std::uint8_t> bytes, Error& error);
long receive(Handle socket, std::span<std::uint8_t> into, Error& error);

// The calls above and the clock as one object that a client is handed, so that a
// test or a fuzz target can put a peer that misbehaves on demand, on a virtual
// clock, in the system's place.
class System {
public:
    virtual ~System() = default;
    virtual TimePoint now() { return std::chrono::steady_clock::now(); }
    virtual Handle open(const Address& address, Error& error) {
        return sockets::open(address, error);
    }
    virtual void close(Handle socket) { sockets::close(socket); }
    virtual bool startConnect(Handle socket, const Address& address, Error& error) {
        return sockets::startConnect(socket, address, error);
    }
    virtual Error connectResult(Handle socket) { return sockets::connectResult(socket); }
    virtual void sendAtOnce(Handle socket) { sockets::sendAtOnce(socket); }
    virtual Ready waitFor(Handle socket, bool write, std::span<const Flag* const> flags,
                          TimePoint deadline) {
        return sockets::waitFor(socket, write, flags, deadline);
    }
    virtual long send(Handle socket, std::span<const std::uint8_t> bytes, Error& error) {
        return sockets::send(socket, bytes, error);
    }
    virtual long receive(Handle socket, std::span<std::uint8_t> into, Error& error) {
        return sockets::receive(socket, into, error);
    }
};

// The system's own sockets and steady clock.
inline System& systemSockets() {
    static System system;
    return system;
}

} // namespace links::sockets
