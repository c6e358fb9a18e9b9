// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/TcpFace.h"

#include "modulesim/Adu.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace modulesim {

namespace {

std::optional<short> reventsOf(std::span<const pollfd> polled, int fd) {
    for (const pollfd& entry : polled) {
        if (entry.fd == fd) {
            return entry.revents;
        }
    }
    return std::nullopt;
}

std::uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    const auto* any = reinterpret_cast<const sockaddr*>(&address);
    const in_port_t port = any->sa_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6*>(any)->sin6_port
                               : reinterpret_cast<const sockaddr_in*>(any)->sin_port;
    return ntohs(port);
}

} // namespace

Bytes ReplyFraming::shape(const Burst& burst) {
    if (framing_ == GatewayFraming::RtuOverTcp) {
        return burst.bytes;
    }
    frame_.insert(frame_.end(), burst.bytes.begin(), burst.bytes.end());
    if (!burst.endsFrame) {
        return {};
    }
    Bytes frame;
    frame.swap(frame_);
    if (!hasValidCrc(frame)) {
        return {};
    }
    return rtuToAdu(frame, transaction_).value_or(Bytes{});
}

TcpFace::~TcpFace() {
    for (const Client& client : clients_) {
        ::close(client.fd);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

void TcpFace::closeClients() {
    for (const Client& client : clients_) {
        ::close(client.fd);
    }
    clients_.clear();
    requests_.clear();
}

std::optional<std::string> TcpFace::listen(const GatewayAddress& address) {
    const std::string name = address.name();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (const int error = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found)) {
        return "listen " + name + ": " + ::gai_strerror(error);
    }
    std::string why = "no address";
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family,
                                candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        // A restart must not wait out the previous run's connections in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
            why = std::strerror(errno);
            ::close(fd);
            continue;
        }
        listenFd_ = fd;
        break;
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0) {
        return "listen " + name + ": " + why;
    }
    address_ = address;
    address_.port = boundPort(listenFd_);
    return std::nullopt;
}

void TcpFace::addPollFds(std::vector<pollfd>& fds) const {
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Client& client : clients_) {
        fds.push_back({client.fd, POLLIN, 0});
    }
}

void TcpFace::service(std::span<const pollfd> polled, Instant now, const Note& note) {
    for (auto it = clients_.begin(); it != clients_.end();) {
        const auto revents = reventsOf(polled, it->fd);
        if (!revents || *revents == 0 || receive(*it, now, note)) {
            ++it;
            continue;
        }
        // Its descriptor may be handed to the next client: nothing of it stays queued.
        std::erase_if(requests_, [fd = it->fd](const TcpRequest& r) { return r.client == fd; });
        ::close(it->fd);
        it = clients_.erase(it);
    }
    if (reventsOf(polled, listenFd_).value_or(0) != 0) {
        accept(note);
    }
}

void TcpFace::accept(const Note& note) {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (clients_.size() >= kMaxClients) {
            note("turned a client away on " + name() + ": " + std::to_string(kMaxClients) +
                 " are connected");
            ::close(fd);
            continue;
        }
        clients_.push_back(Client{fd, {}, {}});
    }
}

bool TcpFace::receive(Client& client, Instant now, const Note& note) {
    std::array<std::uint8_t, 512> buffer{};
    for (;;) {
        const auto count = ::recv(client.fd, buffer.data(), buffer.size(), 0);
        if (count > 0) {
            const std::span bytes(buffer.data(), static_cast<std::size_t>(count));
            if (framing() == GatewayFraming::RtuOverTcp) {
                client.rtu.push(bytes, now);
            } else {
                client.stream.insert(client.stream.end(), bytes.begin(), bytes.end());
            }
            if (!cut(client, note)) {
                return false;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the client's close; an error other than "nothing more now", a reset.
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool TcpFace::cut(Client& client, const Note& note) {
    if (framing() == GatewayFraming::RtuOverTcp) {
        while (auto frame = client.rtu.next()) {
            if (const auto skipped = client.rtu.takeDropped(); !skipped.empty()) {
                note("dropped bytes before a request: " + toHex(skipped));
            }
            requests_.push_back({client.fd, std::move(*frame), 0});
        }
        return true;
    }
    for (;;) {
        const AduCut cut = cutAdu(client.stream);
        if (cut.kind == AduCut::Kind::Incomplete) {
            return true;
        }
        if (cut.kind == AduCut::Kind::Garbage) {
            // A stream that lost its framing cannot find it again: the client goes.
            note("closed a client that sent no Modbus TCP header: " +
                 toHex(std::span(client.stream)
                           .first(std::min<std::size_t>(client.stream.size(), kAduHeaderBytes))));
            return false;
        }
        const std::span adu(client.stream.data(), cut.bytes);
        requests_.push_back({client.fd, aduToRtu(adu), aduTransaction(adu)});
        client.stream.erase(client.stream.begin(),
                            client.stream.begin() + static_cast<std::ptrdiff_t>(cut.bytes));
    }
}

std::vector<TcpRequest> TcpFace::takeRequests() {
    std::vector<TcpRequest> taken;
    taken.swap(requests_);
    return taken;
}

std::optional<Instant> TcpFace::silenceDeadline(std::chrono::microseconds gap) const {
    std::optional<Instant> earliest;
    for (const Client& client : clients_) {
        const auto deadline = client.rtu.silenceDeadline(gap);
        if (deadline && (!earliest || *deadline < *earliest)) {
            earliest = deadline;
        }
    }
    return earliest;
}

void TcpFace::dropIfSilent(Instant now, std::chrono::microseconds gap, const Note& note) {
    for (Client& client : clients_) {
        if (const auto stale = client.rtu.dropIfSilent(now, gap); !stale.empty()) {
            note("dropped incomplete bytes: " + toHex(stale));
        }
    }
}

} // namespace modulesim
