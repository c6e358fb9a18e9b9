// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/Frame.h"
#include "modulesim/GatewayAddress.h"
#include "modulesim/ReplySchedule.h"
#include "modulesim/RequestFramer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct pollfd;

namespace modulesim {

// One request a client sent, as the RTU frame the gateway puts on the line.
struct TcpRequest {
    int client = -1; // the connection to answer on
    Bytes frame;     // CRC included
    std::uint16_t transaction = 0;
};

// What a client receives for the line's reply. RTU over TCP passes the line's bytes
// as they come; a Modbus TCP gateway reads the whole frame off the line, checks its
// CRC and sends it as one ADU of the request's transaction, so a frame the line
// garbled (a collision, a bad CRC, a stray byte) never reaches the client.
class ReplyFraming {
public:
    ReplyFraming(GatewayFraming framing, std::uint16_t transaction)
        : framing_(framing), transaction_(transaction) {}
    // The bytes to send when `burst` leaves the line; may be empty.
    Bytes shape(const Burst& burst);

private:
    GatewayFraming framing_;
    std::uint16_t transaction_;
    Bytes frame_;
};

// The module behind a gateway: a listening socket on the address given and its
// clients, each served, their requests cut from their streams as the framing says.
class TcpFace {
public:
    using Note = std::function<void(const std::string&)>;
    // Clients past this many are turned away at once, as a gateway does.
    static constexpr std::size_t kMaxClients = 16;

    TcpFace() = default;
    ~TcpFace();
    TcpFace(const TcpFace&) = delete;
    TcpFace& operator=(const TcpFace&) = delete;

    // Listens on the address given (port 0: one the system picks); why not, if it cannot.
    std::optional<std::string> listen(const GatewayAddress& address);
    const GatewayAddress& address() const { return address_; }
    GatewayFraming framing() const { return address_.framing; }
    // The address as listened on, with its port: "rtu+tcp://127.0.0.1:5020".
    std::string name() const { return address_.name(); }
    std::size_t clientCount() const { return clients_.size(); }
    // Every client closed at once, with any request of theirs not yet taken.
    void closeClients();

    // The listening socket's and every client's descriptor, to poll for input.
    void addPollFds(std::vector<pollfd>& fds) const;
    // After the poll: takes new clients and what clients sent, and lets go of those
    // that left or sent what no request starts with.
    void service(std::span<const pollfd> polled, Instant now, const Note& note);
    // The requests cut so far, in the order they were cut.
    std::vector<TcpRequest> takeRequests();

    // When the oldest unfinished RTU fragment of any client goes stale.
    std::optional<Instant> silenceDeadline(std::chrono::microseconds gap) const;
    void dropIfSilent(Instant now, std::chrono::microseconds gap, const Note& note);

private:
    struct Client {
        int fd = -1;
        RequestFramer rtu;
        Bytes stream; // Modbus TCP: bytes of the ADU not yet complete
    };

    void accept(const Note& note);
    // False when the client has gone or must go.
    bool receive(Client& client, Instant now, const Note& note);
    bool cut(Client& client, const Note& note);

    GatewayAddress address_;
    int listenFd_ = -1;
    std::vector<Client> clients_;
    std::vector<TcpRequest> requests_;
};

} // namespace modulesim
