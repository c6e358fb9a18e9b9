// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"
#include "link/FrameLink.h"
#include "link/PortLock.h"
#include "link/TcpClient.h"
#include "modbus/NetworkPort.h"

#include <chrono>
#include <memory>
#include <optional>

namespace links {

// A line behind a network gateway, on a socket of our own: Modbus TCP (the
// station address as unit id, each request its own transaction id, and a reply to
// another transaction dropped while the wait goes on) or RTU frames over TCP (cut
// by their announced length, their CRC checked). libmodbus's TCP backend would fail
// a request on a stray transaction id, and has no RTU over a socket. A stream that
// loses its framing is closed, and the next request connects again; so is one that
// sends more than a reply's worth unasked, or in a request's time without its reply
// (LinkError, PortLost: out of step). A request ends at its deadline, whatever
// arrives, and holds at most two frames' worth of the stream.
//
// The port is locked by its name for as long as the link lives, as a serial device
// is: a gateway's line has one master at a time, and a second program on it would
// take the first one's replies. tmctl-serve's share is the exception: it takes
// each client's requests in turn onto the line and each reply back to its own
// client, so a client of it holds no lock and keeps none of the others out.
enum class GatewayLock { Held, None };

class NetworkLink : public FrameLink {
public:
    // Locks the port (unless `locking` says not) and connects at once, and again
    // when needed; throws LinkError with the reason when it cannot. Every wait ends
    // at once when `stop` is raised.
    NetworkLink(const NetworkPort& address, const Line& line, std::chrono::milliseconds timeout,
                const Flag* stop = nullptr,
                std::chrono::milliseconds connectPatience = kConnectPatience,
                sockets::System& system = sockets::systemSockets(),
                GatewayLock locking = GatewayLock::Held);

protected:
    Outcome transact(const ByteArray& request) override;

private:
    void connect();
    [[noreturn]] void outOfStep(const std::string& why);
    // The request as it goes on the stream.
    ByteArray wireFrame(const ByteArray& request);
    // The reply to the request underway once the stream holds it whole, each frame
    // shown as it is taken off the stream.
    std::optional<Outcome> takeReply(int station, ByteArray& stream);
    std::optional<Outcome> takeRtuReply(int station, ByteArray& stream);
    std::optional<Outcome> takeMbapReply(int station, ByteArray& stream);

    NetworkPort address_;
    std::optional<PortLock> lock_;
    TcpClient client_;
    std::uint16_t transaction_ = 0;
};

} // namespace links
