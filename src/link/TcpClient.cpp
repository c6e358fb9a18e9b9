// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/TcpClient.h"

#include "link/Fault.h"

#include <array>

namespace links {

TcpClient::TcpClient(NetworkPort address, std::string name, const Flag* stop, Resolver resolver,
                     std::chrono::milliseconds patience, sockets::System& system)
    : address_(std::move(address)), name_(std::move(name)), stop_(stop),
      resolver_(std::move(resolver)), patience_(patience), system_(system) {}

TcpClient::~TcpClient() {
    disconnect();
}

void TcpClient::disconnect() {
    system_.close(socket_);
    socket_ = sockets::kNoSocket;
}

void TcpClient::connect() {
    disconnect();
    const TimePoint deadline = system_.now() + patience_;
    std::vector<sockets::Address> addresses;
    try {
        addresses = lookUpHost(address_.host, address_.port, deadline, stop_, resolver_);
    } catch (const LinkError& error) {
        throw LinkError(error.fault(), "cannot connect to " + name_ + ": " + error.what());
    }
    const std::array<const Flag*, 1> flags{stop_};
    std::string why = "no address";
    bool timedOut = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // This address's share of what is left: 3.5 s over two addresses gives the
        // first 1.75 s; one refused at once leaves all of it to the next.
        const auto left = deadline - system_.now();
        const TimePoint share = system_.now() + left / static_cast<long>(addresses.size() - i);
        sockets::Error error;
        const sockets::Handle socket = system_.open(addresses[i], error);
        if (socket == sockets::kNoSocket) {
            why = error.text();
            continue;
        }
        if (system_.startConnect(socket, addresses[i], error)) {
            switch (system_.waitFor(socket, true, flags, share)) {
            case sockets::Ready::Flagged:
                system_.close(socket);
                throw LinkError(Fault::Stopped, "stopped while connecting to " + name_);
            case sockets::Ready::TimedOut:
                system_.close(socket);
                timedOut = true;
                continue;
            case sockets::Ready::Yes:
                error = system_.connectResult(socket);
                break;
            }
        }
        if (error.code == 0) {
            system_.sendAtOnce(socket);
            socket_ = socket;
            return;
        }
        system_.close(socket);
        why = error.text();
    }
    // A host with one address that never answered says so; otherwise the last
    // address's reason stands for them all.
    if (timedOut && why == "no address") {
        why = "no answer within " + std::to_string(patience_.count()) + " ms";
    }
    throw LinkError(Fault::Refused, "cannot connect to " + name_ + ": " + why);
}

void TcpClient::fail(const std::string& why) const {
    throw LinkError(Fault::PortLost, "port " + name_ + " failed: " + why);
}

bool TcpClient::send(std::span<const std::uint8_t> bytes, TimePoint deadline) {
    const std::array<const Flag*, 1> flags{stop_};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        sockets::Error error;
        const long rc = system_.send(socket_, bytes.subspan(sent), error);
        if (rc >= 0) {
            sent += static_cast<std::size_t>(rc);
        } else if (error.closed) {
            return false;
        } else if (!error.wouldBlock) {
            fail(error.text());
        } else {
            switch (system_.waitFor(socket_, true, flags, deadline)) {
            case sockets::Ready::Flagged:
                throw LinkError(Fault::Stopped, "stopped while sending to " + name_);
            case sockets::Ready::TimedOut:
                fail("it takes no more data");
            case sockets::Ready::Yes:
                break;
            }
        }
    }
    return true;
}

TcpClient::Received TcpClient::receive(ByteArray& into, TimePoint deadline) {
    const std::array<const Flag*, 1> flags{stop_};
    std::array<std::uint8_t, kMaxFrameBytes> chunk{};
    while (true) {
        // A peer that never stops sending keeps the socket readable, and a wait on a
        // readable socket ends at once whatever its deadline: the deadline is kept
        // here, on the clock (the rig: endless frames of another transaction held a
        // 179 ms read for 12 s).
        if (system_.now() >= deadline) {
            return Received::TimedOut;
        }
        switch (system_.waitFor(socket_, false, flags, deadline)) {
        case sockets::Ready::Flagged:
            throw LinkError(Fault::Stopped, "stopped while waiting for " + name_);
        case sockets::Ready::TimedOut:
            return Received::TimedOut;
        case sockets::Ready::Yes:
            break;
        }
        sockets::Error error;
        const long got = system_.receive(socket_, chunk, error);
        if (got > 0) {
            into.insert(into.end(), chunk.begin(), chunk.begin() + got);
            return Received::Data;
        }
        if (got == 0 || error.closed) {
            return Received::Closed;
        }
        if (!error.wouldBlock) {
            fail(error.text());
        }
    }
}

TcpClient::Waiting TcpClient::takeWaiting() {
    Waiting out;
    // A frame's worth and no more: a peer that sends without end would otherwise be
    // read for as long as it sends, into memory that grows with it (the rig: 328 MB
    // in one second, then bad_alloc).
    std::array<std::uint8_t, kMaxFrameBytes> chunk{};
    std::size_t taken = 0;
    while (connected() && taken < chunk.size()) {
        sockets::Error error;
        const long got = system_.receive(socket_, std::span(chunk).subspan(taken), error);
        if (got > 0) {
            taken += static_cast<std::size_t>(got);
            continue;
        }
        // End of stream, or an error that the next request meets again and reports.
        if (got == 0 || error.closed) {
            out.closed = true;
            disconnect();
        }
        break;
    }
    out.bytes.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(taken));
    if (taken == chunk.size() && connected()) {
        out.more = system_.waitFor(socket_, false, {}, system_.now()) == sockets::Ready::Yes;
    }
    return out;
}

} // namespace links
