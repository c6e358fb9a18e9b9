// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"
#include "link/NameLookup.h"
#include "link/Sockets.h"
#include "modbus/ByteArray.h"
#include "modbus/NetworkPort.h"

#include <chrono>
#include <span>
#include <string>

namespace links {

// How long a gateway may take to be found and to accept the connection, name
// lookup included: past Linux's first retransmission of a lost SYN (1 s) and its
// second (3 s after the first try), so that one lost packet on a plant network
// does not fail a run.
inline constexpr std::chrono::milliseconds kConnectPatience{3500};

// The most one reply takes on the stream: an MBAP frame is at most 260 bytes (a
// 7-byte header and a 253-byte PDU), an RTU ADU 256. No read takes more, so that a
// peer that floods is read a frame's worth at a time and never piles up in memory.
inline constexpr std::size_t kMaxFrameBytes = 260;

// The one TCP client of every tool: a stream to a gateway without blocking calls,
// each wait bounded by its deadline and cut short at once by `stop`. Not copyable;
// closed when it goes.
class TcpClient {
public:
    using TimePoint = sockets::TimePoint;

    // `name` names the port in messages; `stop` may be null. `system` gives the
    // sockets and the clock that every deadline is measured on.
    TcpClient(NetworkPort address, std::string name, const Flag* stop = nullptr,
              Resolver resolver = sockets::resolve,
              std::chrono::milliseconds patience = kConnectPatience,
              sockets::System& system = sockets::systemSockets());
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Looks the host up and tries each of its addresses in turn, each with its own
    // share of the patience left, so that an address that never answers (an IPv6
    // route that goes nowhere) cannot eat the time of the next. Throws LinkError:
    // PortNotFound (host unknown), Refused (refused, unreachable, no answer in
    // time), Stopped.
    void connect();
    bool connected() const { return socket_ != sockets::kNoSocket; }
    void disconnect();

    // False when the peer has closed or reset the connection; other faults, and a
    // peer that takes nothing until the deadline, throw LinkError (PortLost), a stop
    // LinkError (Stopped).
    bool send(std::span<const std::uint8_t> bytes, TimePoint deadline);

    enum class Received { Data, Closed, TimedOut };
    // Appends what arrives, at most kMaxFrameBytes, as soon as anything does, or
    // says why nothing did: TimedOut once the deadline has passed, even while bytes
    // still arrive.
    Received receive(ByteArray& into, TimePoint deadline);

    // What has arrived unread, up to kMaxFrameBytes, taken without waiting; `closed`
    // once the peer has hung up (the connection is then closed here too), `more`
    // when bytes still wait past that bound.
    struct Waiting {
        ByteArray bytes;
        bool closed = false;
        bool more = false;
    };
    Waiting takeWaiting();

    TimePoint now() const { return system_.now(); }

private:
    void fail(const std::string& why) const;

    NetworkPort address_;
    std::string name_;
    const Flag* stop_;
    Resolver resolver_;
    std::chrono::milliseconds patience_;
    sockets::System& system_;
    sockets::Handle socket_ = sockets::kNoSocket;
};

} // namespace links
