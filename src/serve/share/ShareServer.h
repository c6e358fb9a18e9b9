// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/NameLookup.h"
#include "serve/Clock.h"
#include "serve/config/Config.h"
#include "serve/share/ShareQueue.h"
#include "serve/share/ShareTurns.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace serve::share {

class ShareError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one client may hold. A master that connects and sends nothing, or stops
// half-way through a frame, holds a connection another needs; one idle for a
// minute is polling no more.
struct ShareLimits {
    std::size_t connections = 32;
    std::size_t connectionsPerAddress = 8;
    std::chrono::milliseconds firstRequest{10000};
    std::chrono::milliseconds wholeFrame{2000};
    std::chrono::milliseconds idle{60000};
};

// A line's Modbus TCP server, on a thread of its own: each client's requests read
// at most one ADU (260 bytes) at a time, refused at once when read_only forbids
// them or the line's queue is full, queued otherwise (the line's clock woken), and
// answered in the order the line serves them. A client with its eight requests
// waiting is read no further until one is answered: a flood slows itself, not the
// line. A client that sends a frame no ADU has is closed.
class ShareServer {
public:
    // Listens at once; throws ShareError when it cannot. The clients' limits are
    // timed on `lineClock` (from the server's thread: its now() must allow that),
    // so that tests run them on virtual time.
    ShareServer(std::string line, const ShareConfig& config, ShareQueue& queue, Clock& lineClock,
                WriteLog log, ShareCounters* counters = nullptr,
                const links::Resolver& resolver = links::sockets::resolve, ShareLimits limits = {});
    ~ShareServer();
    ShareServer(const ShareServer&) = delete;
    ShareServer& operator=(const ShareServer&) = delete;

    // Where it listens, the port as bound ("127.0.0.1:41234").
    std::string address() const { return address_; }
    // From the line's thread; an answer for a client gone is dropped.
    void answer(ClientId client, ByteArray adu);
    // The clients connected, by address, for the status page.
    std::vector<std::string> clients() const;

private:
    struct Client {
        int socket = -1;
        std::string peer;
        ByteArray received;
        ByteArray outbox;
        std::size_t waiting = 0; // requests in the line's queue
        Clock::TimePoint since;
        Clock::TimePoint lastRequest;
        Clock::TimePoint frameStart;
        bool anyRequest = false;
    };
    void serve();
    void accept();
    void readFrom(ClientId id, Client& client);
    void takeFrames(ClientId id, Client& client);
    void sendTo(ClientId id, Client& client);
    // Why a client is closed now; empty while it may stay.
    std::string expiry(const Client& client, Clock::TimePoint now) const;
    void close(ClientId id, const std::string& why);

    std::string line_;
    ShareConfig config_;
    ShareQueue& queue_;
    Clock& lineClock_;
    WriteLog log_;
    ShareCounters* counters_;
    ShareLimits limits_;
    int listener_ = -1;
    int wake_ = -1; // an eventfd: answers to send, or the stop
    std::string address_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_; // clients_' outboxes and waiting counts, and the list
    std::map<ClientId, Client> clients_;
    ClientId nextId_ = 1;
    std::thread thread_;
};

} // namespace serve::share
