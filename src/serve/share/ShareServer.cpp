// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/share/ShareServer.h"

#include "link/Fault.h"
#include "modbus/Mbap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace serve::share {

namespace {

// The longest the thread sleeps with nothing to do: the most a stop waits for it.
constexpr std::chrono::milliseconds kTurn{200};
// Answers a client has not read; past them it is read no further.
constexpr std::size_t kOutboxBytes = 4096;
// How many connections the kernel is asked to hold until accept() takes them; serve() takes at
// most one a turn.
constexpr int kBacklog = 16;

std::string peerOf(const sockaddr_storage& address, socklen_t length) {
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> port{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(),
                    port.data(), port.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    const std::string text = host.data();
    return (text.find(':') != std::string::npos ? "[" + text + "]" : text) + ":" + port.data();
}

// The "?" of an address that could not be written has no colon and comes back whole, so all such
// clients count as one host.
std::string hostOf(const std::string& peer) {
    return peer.substr(0, peer.rfind(':'));
}

} // namespace

// Either listens and has its thread running on return, or throws ShareError. A constructor that
// throws gets no destructor call, so each failure closes by hand what was opened before it.
ShareServer::ShareServer(std::string line, const ShareConfig& config, ShareQueue& queue,
                         Clock& lineClock, WriteLog log, ShareCounters* counters,
                         const links::Resolver& resolver, ShareLimits limits)
    : line_(std::move(line)), config_(config), queue_(queue), lineClock_(lineClock),
      log_(std::move(log)), counters_(counters), limits_(limits) {
    const std::string where = "line " + line_ + ": share " + shareAddress(config_);
    links::sockets::Address address;
    try {
        address = links::lookUpListenAddress(config_.host, static_cast<std::uint16_t>(config_.port),
                                             resolver);
    } catch (const links::LinkError& error) {
        throw ShareError(where + ": " + error.what());
    }
    listener_ = socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    // SO_REUSEADDR lets a restarted share bind its port again while connections of the previous
    // one linger in TIME_WAIT.
    if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(address.bytes.data()),
             static_cast<socklen_t>(address.length)) != 0 ||
        listen(listener_, kBacklog) != 0) {
        // Read before close(), which may change errno.
        const std::string why = std::strerror(errno);
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw ShareError(where + ": cannot listen: " + why);
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks for the address really bound: for a configured port 0 the system picks one, and
    // address_ then shows it.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    address_ = peerOf(bound, length);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        const std::string why = std::strerror(errno);
        ::close(listener_);
        throw ShareError(where + ": " + why);
    }
    // Started last, since serve() uses the listener and the eventfd from its first turn.
    thread_ = std::thread([this] { serve(); });
}

ShareServer::~ShareServer() {
    // Set before the write, so that the thread woken by it sees the flag. After the join nothing
    // else in serve() touches the clients, and their queued requests are dropped with them.
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
    thread_.join();
    for (const auto& [id, client] : clients_) {
        ::close(client.socket);
        queue_.drop(id);
    }
    ::close(listener_);
    ::close(wake_);
}

// Called from outside the server's thread, so it only appends to the outbox and wakes that thread,
// which does the sending. A client that closed in the meantime is no longer in the map, and its
// answer is discarded.
void ShareServer::answer(ClientId client, ByteArray adu) {
    {
        const std::lock_guard lock(mutex_);
        const auto found = clients_.find(client);
        if (found == clients_.end()) {
            return;
        }
        found->second.outbox.insert(found->second.outbox.end(), adu.begin(), adu.end());
        // Each answer frees one of the client's kQueuedPerClient places; the test keeps the count
        // from going below zero.
        if (found->second.waiting > 0) {
            --found->second.waiting;
        }
    }
    const std::uint64_t one = 1;
    // The result can be ignored: a write that fails because the counter is full means the eventfd
    // is readable already, and poll() returns anyway.
    [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
}

std::vector<std::string> ShareServer::clients() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, client] : clients_) {
        out.push_back(client.peer);
    }
    return out;
}

// The thread's loop: queue frames already held, poll, then send, read, expire and accept. mutex_
// is held for all the work on clients_ but not during poll(), so that answer() and clients() can
// get in. close() runs under it and calls log_, so the log must not call back into this server.
void ShareServer::serve() {
    std::vector<pollfd> watched;
    std::vector<ClientId> ids;
    while (!stop_) {
        watched.assign({{listener_, POLLIN, 0}, {wake_, POLLIN, 0}});
        ids.clear();
        {
            const std::lock_guard lock(mutex_);
            for (auto it = clients_.begin(); it != clients_.end();) {
                const ClientId id = it->first;
                Client& client = it->second;
                // Advanced first, because takeFrames() may close the client and erase its map
                // entry; the count() below then keeps the dangling reference from being used.
                ++it;
                // Frames already read go to the queue as it makes room.
                takeFrames(id, client);
                if (clients_.count(id) == 0) {
                    continue;
                }
                short events = 0;
                // A client with eight requests waiting or 4096 bytes of unread answers is not
                // polled for input, so its further data stays in the socket and TCP slows the
                // sender down.
                if (client.waiting < kQueuedPerClient && client.outbox.size() < kOutboxBytes) {
                    events |= POLLIN;
                }
                if (!client.outbox.empty()) {
                    events |= POLLOUT;
                }
                watched.push_back({client.socket, events, 0});
                ids.push_back(id);
            }
        }
        // The time-out also bounds how late expiry() notices a silent client: about 200 ms past
        // its limit.
        if (poll(watched.data(), watched.size(), static_cast<int>(kTurn.count())) < 0 &&
            errno != EINTR) {
            log_("line " + line_ + ": share: " + std::strerror(errno));
            return;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            // One read resets the eventfd's counter, however many answers were written to it; left
            // unread, it would make every poll() return at once.
            [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
        }
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto found = clients_.find(ids[i]);
            if (found == clients_.end()) {
                continue;
            }
            // Slots 0 and 1 are the listener and the eventfd, so the client ids[i] sits at i + 2.
            const short events = watched[i + 2].revents;
            if ((events & POLLOUT) != 0) {
                sendTo(ids[i], found->second);
            }
            // poll() reports POLLHUP and POLLERR even when no events were asked for; the recv()
            // then shows the end or the error. The count() is needed because sendTo() may just
            // have closed the client.
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && clients_.count(ids[i]) != 0) {
                readFrom(ids[i], found->second);
            }
        }
        const auto now = lineClock_.now();
        for (auto it = clients_.begin(); it != clients_.end();) {
            // Taken before close() can erase the current entry.
            const auto next = std::next(it);
            if (const std::string why = expiry(it->second, now); !why.empty()) {
                close(it->first, why);
            }
            it = next;
        }
        // Last, so a new client joins only after this turn's events are handled. Further
        // connections keep the listener readable and are taken on the next turns.
        if ((watched[0].revents & POLLIN) != 0) {
            accept();
        }
    }
}

void ShareServer::accept() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int socket = ::accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
        return;
    }
    const std::string peer = peerOf(address, length);
    const std::string host = hostOf(peer);
    // Counted by host without the port, since each connection from one machine has its own port.
    const auto fromThere = static_cast<std::size_t>(
        std::count_if(clients_.begin(), clients_.end(),
                      [&](const auto& c) { return hostOf(c.second.peer) == host; }));
    if (clients_.size() >= limits_.connections || fromThere >= limits_.connectionsPerAddress) {
        // Closed at once, so that the client learns it and tries later.
        ::close(socket);
        return;
    }
    const int on = 1;
    // Answers are a few bytes each; without this, Nagle's algorithm could hold one back until the
    // previous one is acknowledged.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Client client;
    client.socket = socket;
    client.peer = peer;
    client.since = lineClock_.now();
    // Ids count up and are not given out again on a close, so a late answer cannot reach another
    // client.
    clients_.emplace(nextId_++, std::move(client));
}

void ShareServer::readFrom(ClientId id, Client& client) {
    // Never more than one ADU's worth held: a complete frame is taken before more
    // is read, and one that cannot be complete within 260 bytes is garbage.
    std::array<std::uint8_t, 260> chunk{};
    // With 100 bytes held, at most 160 more are read.
    const std::size_t room = chunk.size() - std::min(chunk.size(), client.received.size());
    if (room == 0) {
        return;
    }
    const long got = recv(client.socket, chunk.data(), room, 0);
    if (got == 0) {
        // Zero is the client's orderly close, which the empty reason keeps out of the log.
        close(id, "");
        return;
    }
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close(id, std::strerror(errno));
        }
        return;
    }
    if (client.received.empty()) {
        // The frame's time runs from its first byte, so later bytes must not restart it.
        client.frameStart = lineClock_.now();
    }
    client.received.insert(client.received.end(), chunk.begin(), chunk.begin() + got);
    takeFrames(id, client);
}

// Cuts as many requests from the received bytes as the client has places for, and queues or
// refuses each. The caller holds mutex_ and must look the client up again afterwards, since
// garbage closes it.
void ShareServer::takeFrames(ClientId id, Client& client) {
    while (client.waiting < kQueuedPerClient && !client.received.empty()) {
        const Taken taken = takeRequest(client.received);
        if (taken.kind == Taken::Kind::Incomplete) {
            return;
        }
        if (taken.kind == Taken::Kind::Garbage) {
            close(id, "it sent a frame that is no Modbus TCP request");
            return;
        }
        client.received.erase(client.received.begin(),
                              client.received.begin() + static_cast<long>(taken.bytes));
        client.frameStart = lineClock_.now();
        client.lastRequest = client.frameStart;
        client.anyRequest = true;
        const Request& request = taken.request;
        // A refusal goes straight to the outbox and takes no place in waiting, so it may overtake
        // answers still due from the line; the transaction id tells the client which request it
        // belongs to.
        if (config_.readOnly && isWrite(request)) {
            if (counters_ != nullptr) {
                counters_->count(client.peer, kReadOnly);
            }
            const ByteArray refusal = exceptionAnswer(request, kIllegalFunction);
            client.outbox.insert(client.outbox.end(), refusal.begin(), refusal.end());
            continue;
        }
        if (queue_.put(id, client.peer, request, lineClock_.now()) != ShareQueue::Put::Queued) {
            if (counters_ != nullptr) {
                counters_->count(client.peer, kUnavailable);
            }
            const ByteArray refusal = exceptionAnswer(request, kPathUnavailable);
            client.outbox.insert(client.outbox.end(), refusal.begin(), refusal.end());
            continue;
        }
        // Raised after put(), yet no answer can come in between: answer() needs mutex_, which is
        // held here.
        ++client.waiting;
        lineClock_.wake();
    }
}

void ShareServer::sendTo(ClientId id, Client& client) {
    const long sent = send(client.socket, client.outbox.data(), client.outbox.size(), MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close(id, std::strerror(errno));
        }
        return;
    }
    // send() may take only part of the outbox; the rest stays in front and goes out when the
    // socket is writable again.
    client.outbox.erase(client.outbox.begin(), client.outbox.begin() + sent);
}

std::string ShareServer::expiry(const Client& client, Clock::TimePoint now) const {
    const auto seconds = [](std::chrono::milliseconds time) {
        // 30000 ms reads "30 s", 1500 ms reads "1500 ms".
        return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + " s"
                                        : std::to_string(time.count()) + " ms";
    };
    if (!client.anyRequest && client.received.empty() &&
        now - client.since > limits_.firstRequest) {
        return "no request within " + seconds(limits_.firstRequest) + " of connecting";
    }
    if (!client.received.empty() && now - client.frameStart > limits_.wholeFrame) {
        return "a frame not completed within " + seconds(limits_.wholeFrame);
    }
    // Waiting requests and unsent answers put the idle limit off, so a slow line does not cost a
    // client its connection.
    if (client.anyRequest && client.waiting == 0 && client.outbox.empty() &&
        now - client.lastRequest > limits_.idle) {
        return "idle for " + seconds(limits_.idle);
    }
    return {};
}

void ShareServer::close(ClientId id, const std::string& why) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        return;
    }
    if (!why.empty()) {
        log_("line " + line_ + ": share client " + found->second.peer + " closed: " + why);
    }
    ::close(found->second.socket);
    // Removes what still waits in the queue; a request the line has already taken runs on, and
    // answer() finds no client for it.
    queue_.drop(id);
    clients_.erase(found);
}

} // namespace serve::share
