// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/TcpClient.h"

#include "link/Fault.h"

#include <array>

namespace links {

namespace {

using SteadyClock = std::chrono::steady_clock;

} // namespace

TcpClient::TcpClient(NetworkPort address, std::string name, const Flag* stop, Resolver resolver,
                     std::chrono::milliseconds patience)
    : address_(std::move(address)), name_(std::move(name)), stop_(stop),
      resolver_(std::move(resolver)), patience_(patience) {}

TcpClient::~TcpClient() {
    disconnect();
}

void TcpClient::disconnect() {
    sockets::close(socket_);
    socket_ = sockets::kNoSocket;
}

void TcpClient::connect() {
    disconnect();
    const TimePoint deadline = SteadyClock::now() + patience_;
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
        const auto left = deadline - SteadyClock::now();
        const TimePoint share = SteadyClock::now() + left / static_cast<long>(addresses.size() - i);
        sockets::Error error;
        const sockets::Handle socket = sockets::open(addresses[i], error);
        if (socket == sockets::kNoSocket) {
            why = error.text();
            continue;
        }
        if (sockets::startConnect(socket, addresses[i], error)) {
            switch (sockets::waitFor(socket, true, flags, share)) {
            case sockets::Ready::Flagged:
                sockets::close(socket);
                throw LinkError(Fault::Stopped, "stopped while connecting to " + name_);
            case sockets::Ready::TimedOut:
                sockets::close(socket);
                timedOut = true;
                continue;
            case sockets::Ready::Yes:
                error = sockets::connectResult(socket);
                break;
            }
        }
        if (error.code == 0) {
            sockets::sendAtOnce(socket);
            socket_ = socket;
            return;
        }
        sockets::close(socket);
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
        const long rc = sockets::send(socket_, bytes.subspan(sent), error);
        if (rc >= 0) {
            sent += static_cast<std::size_t>(rc);
        } else if (error.closed) {
            return false;
        } else if (!error.wouldBlock) {
            fail(error.text());
        } else {
            switch (sockets::waitFor(socket_, true, flags, deadline)) {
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
    std::array<std::uint8_t, 512> chunk{};
    while (true) {
        switch (sockets::waitFor(socket_, false, flags, deadline)) {
        case sockets::Ready::Flagged:
            throw LinkError(Fault::Stopped, "stopped while waiting for " + name_);
        case sockets::Ready::TimedOut:
            return Received::TimedOut;
        case sockets::Ready::Yes:
            break;
        }
        sockets::Error error;
        const long got = sockets::receive(socket_, chunk, error);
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
    std::array<std::uint8_t, 512> chunk{};
    while (connected()) {
        sockets::Error error;
        const long got = sockets::receive(socket_, chunk, error);
        if (got > 0) {
            out.bytes.insert(out.bytes.end(), chunk.begin(), chunk.begin() + got);
            continue;
        }
        // End of stream, or an error that the next request meets again and reports.
        if (got == 0 || error.closed) {
            out.closed = true;
            disconnect();
        }
        break;
    }
    return out;
}

} // namespace links
